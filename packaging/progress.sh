# shellcheck shell=sh
# Sourced by ./run and the packaging scripts, for the commands that run a
# minute or more with their output in a log.

# with_progress WHAT LOG SUMMARY COMMAND...: runs the command; every 15 s
# while it runs, says that it is still WHAT, for how long, and where it
# is, as the awk program SUMMARY reads it from LOG. Ends with the
# command's status.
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
      echo "   still $progress_what after $seconds s${at:+: $at}"
    done
  ) &
  progress_ticker=$!
  progress_status=0
  "$@" || progress_status=$?
  kill "$progress_ticker" 2>/dev/null || true
  return $progress_status
}
