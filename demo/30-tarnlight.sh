#!/bin/sh
# Demo of the interface-state waiter. The first part runs on any machine;
# as root, with network namespaces available, a veth pair is then created
# and brought up in a private namespace while tarnlight waits for it.
#   demo/30-tarnlight.sh BUILD_DIR
set -u
bin=$(cd "$1/bin" && pwd) || exit 1
PATH=$bin:$PATH
export PATH
. "$(dirname "$0")/show.sh"
[ "${2:-}" = --in-namespace ] || announce_env PATH

if [ "${2:-}" = --in-namespace ]; then
  # Inside the private namespace: nothing here touches the host's links.
  printf '# expect: tarnlight waits in the background until kcdemo0 exists, is up and runs (1+2+4)\n'
  printf '$ tarnlight -t 5000 7 kcdemo0 &\n\n'
  tarnlight -t 5000 7 kcdemo0 &
  waiter=$!
  sleep 0.2
  show "kcdemo0 exists now, but is down: tarnlight still waits" ip link add kcdemo0 type veth peer name kcdemo1
  show "kcdemo0 is up, but a veth runs only once its peer is up: tarnlight still waits" ip link set kcdemo0 up
  sleep 0.2
  if kill -0 "$waiter" 2>/dev/null; then
    echo "(tarnlight still waits: a veth runs only once its peer is up)"
    echo
  fi
  show "both ends up: kcdemo0 runs, and tarnlight ends with exit 0" ip link set kcdemo1 up
  wait "$waiter"
  printf '[tarnlight exit %s]\n' "$?"
  exit 0
fi

echo "== tarnlight: wait until interfaces have (or lack) link state bits"
echo "   mask bits: 1 exists, 2 up, 4 running"
show "lo exists: no output, exit 0 at once" tarnlight 1 lo
show "8 is no state bit, which up mode can never reach: after 500 ms, lo and its state, then timed out; exit 99" tarnlight -t 500 8 lo
show "down mode, and no-such-if0 does not exist: exit 0 at once" tarnlight -d 1 no-such-if0
show "a mask is decimal digits alone: invalid mask; exit 100" tarnlight x3 lo
show "no interface named: the usage line; exit 100" tarnlight 3
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
  echo "== in a private network namespace: a veth is created and brought up while tarnlight waits"
  unshare -n sh "$0" "$1" --in-namespace
else
  echo "== (the veth part needs root and network namespaces; skipped)"
fi
