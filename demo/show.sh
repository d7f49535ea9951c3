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

# show EXPECTATION COMMAND...: announces the command, runs it, and prints
# its output and exit status.
show() {
  announce "$@"
  shift
  "$@" 2>&1
  printf '[exit %s]\n\n' "$?"
}
