#!/bin/sh
# Demo of the unit-control front end, run as tavrel against the stand-in
# control tool and a throw-away service database.
#   demo/20-tavrel.sh BUILD_DIR
set -u
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/state"
ln -s "$build/bin/pellworth" "$work/bin/tavrel"
PATH=$build/standin-path:$work/bin:$PATH
KC_TOLVEX_STATE=$work/state
export PATH KC_TOLVEX_STATE
printf 'nginx\nsshd\ncron\n' >"$KC_TOLVEX_STATE/known"
log=$KC_TOLVEX_STATE/calls.log

# Runs a command, then prints its exit status and the tolvex calls it made.
show() {
  : >"$log"
  printf '$ %s\n' "$*"
  "$@" 2>&1
  status=$?
  calls=$(cut -f4- "$log" | tr '\t' ' ' | paste -sd ';' - | sed 's/;/; /g')
  printf '[exit %s] [tolvex calls: %s]\n\n' "$status" "${calls:-none}"
}

echo "== tavrel (pellworth) against the stand-in; korrel knows nginx, sshd and cron"
show tavrel enable nginx
show tavrel start nginx.service
show tavrel is-active nginx sshd
show tavrel is-active nosuch
show tavrel is-active nginx.timer
show tavrel is-enabled nginx sshd nosuch nginx.timer
show tavrel list-unit-files
echo "== try-restart restarts only when every unit is up"
show tavrel try-restart nginx sshd
show tavrel try-restart nginx
echo "== a boot transition is in progress: the enablement is put off"
touch "$KC_TOLVEX_STATE/boot-transition"
show tavrel enable sshd
rm "$KC_TOLVEX_STATE/boot-transition"
show tavrel is-enabled sshd
echo "== --dry-run says what would run, and runs only listall"
show tavrel --dry-run restart nginx sshd
show tavrel --dry-run try-restart nginx cron
show tavrel --dry-run disable cron
echo "== options it does not act on are ignored, with one warning"
show tavrel --system --no-pager is-enabled -- nginx
show tavrel daemon-reload
