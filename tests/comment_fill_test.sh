#!/bin/sh
# The comment-fill check against its cases: over the whole file it names,
# case by case, just the words each case expects, and exits 1; over the
# pass cases alone it names nothing and exits 0.
#   comment_fill_test.sh CHECK CASES
set -u
check=$1 cases=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

sh "$check" "$cases" >"$scratch/found"
[ $? -eq 1 ] || { echo "the cases with findings: exit status not 1"; status=1; }
# Each finding's word is filed under the case its line belongs to.
awk -F'"' '
  FILENAME == ARGV[1] { split($1, at, ":"); word[at[2]] = $2; next }
  function close_case() {
    if (name != "" && got != want) printf "%s: want \"%s\", got \"%s\"\n", name, want, got
  }
  /^(pass|flag) / {
    close_case()
    name = $0; sub(/^[a-z]+ /, "", name); sub(/: [^:]*$/, "", name)
    want = /^flag / ? $0 : ""; sub(/^.*: /, "", want); got = ""
  }
  FNR in word { got = got (got == "" ? "" : " ") word[FNR] }
  END { close_case() }' "$scratch/found" "$cases" >"$scratch/wrong"
[ -s "$scratch/wrong" ] && { cat "$scratch/wrong"; status=1; }

# The pass cases alone, each line where it was.
awk '/^flag / { skip = 1 } /^pass / { skip = 0 } { print skip ? "" : $0 }' "$cases" >"$scratch/passing"
if ! sh "$check" "$scratch/passing" >"$scratch/found-passing"; then
  echo "the pass cases: exit status not 0"; cat "$scratch/found-passing"; status=1
fi
# File names that awk would take for an assignment (a=b.cpp) or for
# standard input (-) are read as files, and a carriage return ending a line
# takes no column: each of these lines could take "word" at column 77.
check=$(cd "$(dirname "$check")" && pwd)/$(basename "$check")
printf '%s\r\n// word\r\n' "// xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" >"$scratch/a=b.cpp"
printf '%s\n// word\n' "// xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx" >"$scratch/-"
(cd "$scratch" && sh "$check" a=b.cpp - </dev/null) >"$scratch/found-names"
printf './a=b.cpp:1: comment line could take "word" from the next line\n./-:1: comment line could take "word" from the next line\n' >"$scratch/want-names"
if ! cmp -s "$scratch/want-names" "$scratch/found-names"; then
  echo "odd names and carriage returns:"; cat "$scratch/found-names"; status=1
fi
exit $status
