#!/bin/sh
# Demo of the interface-state waiter. The first part runs on any machine;
# as root, with network namespaces available, a veth pair is then created
# and brought up in a private namespace while tarnlight waits for it.
#   demo/30-tarnlight.sh BUILD_DIR
set -u
bin=$(cd "$1/bin" && pwd)
PATH=$bin:$PATH
export PATH

show() {
  printf '$ %s\n' "$*"
  "$@" 2>&1
  printf '[exit %s]\n\n' "$?"
}

if [ "${2:-}" = --in-namespace ]; then
  # Inside the private namespace: nothing here touches the host's links.
  printf '$ tarnlight -t 5000 7 kcdemo0 &    (exists, up and running: 1+2+4)\n'
  tarnlight -t 5000 7 kcdemo0 &
  waiter=$!
  sleep 0.2
  show ip link add kcdemo0 type veth peer name kcdemo1
  show ip link set kcdemo0 up
  sleep 0.2
  if kill -0 "$waiter" 2>/dev/null; then
    echo "(tarnlight still waits: a veth runs only once its peer is up)"
    echo
  fi
  show ip link set kcdemo1 up
  wait "$waiter"
  printf '[tarnlight exit %s]\n' "$?"
  exit 0
fi

echo "== tarnlight: wait until interfaces have (or lack) link state bits"
echo "   mask bits: 1 exists, 2 up, 4 running"
show tarnlight 1 lo
show tarnlight -t 500 8 lo
show tarnlight -d 1 no-such-if0
show tarnlight x3 lo
show tarnlight 3
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  echo "== in a private network namespace: a veth is created and brought up while tarnlight waits"
  unshare -n sh "$0" "$1" --in-namespace
else
  echo "== (the veth part needs root and network namespaces; skipped)"
fi
