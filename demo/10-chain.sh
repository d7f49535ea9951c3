#!/bin/sh
# Demo of the chain loaders and the journal stub.
#   demo/10-chain.sh BUILD_DIR
set -u
bin=$(cd "$1/bin" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$bin/fennick" "$work/quillet"
PATH=$bin:$work:$PATH
export PATH

show() {
  printf '$ %s\n' "$*"
  "$@" 2>&1
  printf '[exit %s]\n\n' "$?"
}

echo "== dirhop: change directory, then exec in the same process"
show dirhop /tmp sh -c 'echo "pwd=$(pwd) pid=$$"'
show dirhop /nonexistent true
show dirhop /tmp
echo "== permhop: set the umask, then exec"
show permhop 027 sh -c 'umask'
show permhop 077x sh -c 'umask'
show permhop abc true
echo "== quillet (fennick): logs the call and succeeds"
show quillet -u nginx.service -n 20 --no-pager
