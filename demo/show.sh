# shellcheck shell=sh
# Sourced by the demo scripts: how each prints a step, then runs it.

# shell_quote WORD: prints WORD in single quotes, as a shell reads it
# back; a quote inside is written '\''.
shell_quote() {
  rest=$1 quoted=""
  while :; do
    case $rest in
    *\'*) quoted="$quoted${rest%%\'*}'\\''" rest=${rest#*\'} ;;
    *) break ;;
    esac
  done
  printf "'%s'" "$quoted$rest"
}

# shell_word WORD: prints WORD as it is when it holds only letters,
# digits and _./:=,+@%-, which a shell takes literally; else quoted.
shell_word() {
  case $1 in
  '' | *[!A-Za-z0-9_./:=,+@%-]*) shell_quote "$1" ;;
  *) printf '%s' "$1" ;;
  esac
}

# announce EXPECTATION COMMAND...: says what to expect, then prints the
# command so that, pasted into a shell, it runs the same command. A first
# word with "=" is quoted too, or the shell would take it for a variable
# assignment.
announce() {
  printf '# expect: %s\n$' "$1"
  shift
  case $1 in *=*) printf ' ' && shell_quote "$1" && shift ;; esac
  for word in "$@"; do
    printf ' '
    shell_word "$word"
  done
  printf '\n'
}

# announce_env NAME...: before the first command, the export line of each
# variable the commands below run with, its value quoted, so that a pasted
# command finds the same programs and state. The folders named stay after
# the demo.
announce_env() {
  echo "# the commands below run with:"
  for name in "$@"; do
    eval "value=\$$name"
    printf '$ export %s=' "$name"
    # shellcheck disable=SC2154
    shell_quote "$value"
    printf '\n'
  done
  echo
}

# show EXPECTATION COMMAND...: announces the command, runs it, and prints
# its output and exit status.
show() {
  announce "$@"
  shift
  "$@" 2>&1
  printf '[exit %s]\n\n' "$?"
}
