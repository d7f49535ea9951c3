# shellcheck shell=sh
# Sourced by ./run and the packaging scripts, for the steps that can run
# longer than 15 s.

# with_progress WHAT LOG SUMMARY COMMAND...: runs the command; every 15 s
# while it runs, prints "==> WHAT: WHERE, N s", where WHERE is what the
# awk program SUMMARY reads from LOG (left out when it prints nothing).
# Ends with the command's status.
with_progress() {
  progress_what=$1 progress_log=$2 progress_summary=$3
  shift 3
  (
    seconds=0
    # The sleep lets go of the output, so that a pipe reading it ends with
    # the command, not with the last sleep.
    while sleep 15 >/dev/null 2>&1 && kill -0 $$ 2>/dev/null; do
      seconds=$((seconds + 15))
      at=$(awk "$progress_summary" "$progress_log" 2>/dev/null || true)
      echo "==> $progress_what: ${at:+$at, }$seconds s"
    done
  ) &
  progress_ticker=$!
  progress_status=0
  "$@" || progress_status=$?
  kill "$progress_ticker" 2>/dev/null || true
  return $progress_status
}
