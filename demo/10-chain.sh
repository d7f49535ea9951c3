#!/bin/sh
# Demo of the chain loaders and the journal stub.
#   demo/10-chain.sh BUILD_DIR
set -u
bin=$(cd "$1/bin" && pwd) || exit 1
# Without -e, so that every step runs: a failed set-up must end the script.
# The name quillet, a link kept in the build folder so that a pasted
# command finds it after the demo too.
names=$(cd "$1" && pwd)/demo-chain
rm -rf "$names" && mkdir "$names" && ln -s "$bin/fennick" "$names/quillet" || exit 1
PATH=$bin:$names:$PATH
export PATH
. "$(dirname "$0")/show.sh"
announce_env PATH

echo "== dirhop: change directory, then exec in the same process"
show "the pid of the shell that execs dirhop, then pwd=/tmp and the same pid from the sh that dirhop execs: one process throughout; exit 0" \
  sh -c 'echo "before dirhop: pid=$$"; exec "$@"' sh dirhop /tmp sh -c 'echo "after dirhop: pwd=$(pwd) pid=$$"'
show "a fatal line: unable to chdir; exit 111" dirhop /nonexistent true
show "no program to run: the usage line; exit 100" dirhop /tmp
echo "== permhop: set the umask, then exec"
show "0027, the new umask as sh reports it; exit 0" permhop 027 sh -c 'umask'
show "077x is not octal digits alone: the usage line; exit 100" permhop 077x sh -c 'umask'
show "not an octal value: the usage line; exit 100" permhop abc true
echo "== quillet (fennick): logs the call and succeeds"
show "one info line on standard error: the call and its arguments; exit 0" \
  quillet -u nginx.service -n 20 --no-pager
