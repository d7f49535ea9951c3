#!/bin/sh
# Demo of the unit-control front end, run as tavrel against the stand-in
# control tool and a throw-away service database.
#   demo/20-tavrel.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd) || exit 1
# Without -e, so that every step runs: a failed set-up must end the script.
# Kept in the build folder, so that a pasted command finds the same tavrel
# and database after the demo too.
work=$build/demo-tavrel
rm -rf "$work" && mkdir "$work" "$work/bin" "$work/state" || exit 1
ln -s "$build/bin/pellworth" "$work/bin/tavrel"
PATH=$build/standin-path:$work/bin:$PATH
KC_TOLVEX_STATE=$work/state
export PATH KC_TOLVEX_STATE
printf 'nginx\nsshd\ncron\n' >"$KC_TOLVEX_STATE/known"
log=$KC_TOLVEX_STATE/calls.log
. "$(dirname "$0")/show.sh"
announce_env PATH KC_TOLVEX_STATE

# show EXPECTATION COMMAND...: this script's own, in place of show.sh's:
# announces the command, runs it, then prints its exit status and the
# tolvex calls it made.
show() {
  : >"$log"
  announce "$@"
  shift
  "$@" 2>&1
  status=$?
  calls=$(cut -f4- "$log" | tr '\t' ' ' | paste -sd ';' - | sed 's/;/; /g')
  printf '[exit %s] [tolvex calls: %s]\n\n' "$status" "${calls:-none}"
}

echo "== tavrel (pellworth) against the stand-in; korrel knows nginx, sshd and cron"
show "no output; tolvex enable, then compile and update; exit 0" tavrel enable nginx
show ".service is cut: tavrel becomes tolvex start nginx; exit 0" tavrel start nginx.service
show "one word per unit: active (started above), inactive; exit 3, from sshd" \
  tavrel is-active nginx sshd
show "an info line: nosuch is skipped, korrel does not know it, so it is not active; exit 3" \
  tavrel is-active nosuch
show "an info line: korrel runs services only, so a timer is not active; exit 3" \
  tavrel is-active nginx.timer
show "status answers as is-active: active; exit 0" tavrel status nginx
show "info lines for nosuch and nginx.timer; enabled, disabled; exit 1: not every unit is enabled" \
  tavrel is-enabled nginx sshd nosuch nginx.timer
show "a header, the units from tolvex listforecast, then \"No unit files listed.\", the fixed closing line, by design even after units; exit 0" \
  tavrel list-unit-files
echo "== try-restart restarts the units that are up"
show "is-active first: active, inactive; then tolvex restart nginx alone, sshd is not up; exit 0" \
  tavrel try-restart nginx sshd
show "inactive; no unit is up, so nothing restarts; exit 0" tavrel try-restart sshd
echo "== a boot transition is in progress: the enablement is put off"
touch "$KC_TOLVEX_STATE/boot-transition"
show "tolvex compile answers 111: an info line that the step is deferred, no update; exit 0" \
  tavrel enable sshd
rm "$KC_TOLVEX_STATE/boot-transition"
show "enabled: the enable step itself ran before the deferral; exit 0" tavrel is-enabled sshd
echo "== --dry-run says what would run, and runs only listall"
show "the exec it would do, on standard error; only listall runs; exit 0" \
  tavrel --dry-run restart nginx sshd
show "each isup it would spawn, answered \"active\" by design as a dry run queries nothing (cron is not up), then the restart; exit 0" \
  tavrel --dry-run try-restart nginx cron
show "the three steps it would spawn: disable, compile, update; exit 0" tavrel --dry-run disable cron
echo "== options it does not act on are ignored, with one warning"
show "--system names this machine and --no-pager pages nothing, as asked; --no-legend is ignored, with one warning line; enabled; exit 0" \
  tavrel --system --no-pager --no-legend is-enabled -- nginx
show "an info line, and no tolvex call; exit 0" tavrel daemon-reload
