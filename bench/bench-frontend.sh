#!/bin/sh
# Cost of tavrel against the floor of its work, the children of the
# control tool it must start (the stand-in, linked statically) started with
# vfork, and against a dash script making the same calls.
#   bench/bench-frontend.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
driver=$build/bench/kc_interleave
floor=$build/bench/kc_frontend_floor
shell_front=$(cd "$(dirname "$0")" && pwd)/shell-front.sh
[ -x "$build/bin/pellworth" ] && [ -x "$build/standin-path/tolvex" ] || {
  echo "pellworth or the stand-in is not built in $build"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build/bin/pellworth" "$work/tavrel"
PATH=$build/standin-path:$work:$PATH
export PATH

# A stand-in database whose listall prints N synthetic names u1 .. uN.
make_state() { # dir, N
  mkdir -p "$1/up"
  echo "$2 u" >"$1/listall_extra"
  : >"$1/known"
}
units() { # first, step, last: u<first> u<first+step> ...
  seq "$1" "$2" "$3" | sed 's/^/u/'
}
median() { awk -v label="$2" '$1 == label { print $2 }' "$1"; }

# Overhead: 100 units, every one up.
make_state "$work/small" 100
for u in $(units 1 1 100); do : >"$work/small/up/$u"; done
export KC_TOLVEX_STATE=$work/small
# Pinned to one CPU: a parent that only waits for one child at a time gains
# nothing from a second one, and moving between CPUs is most of the noise.
cpu=$(($(nproc) - 1))
# shellcheck disable=SC2046
taskset -c "$cpu" "$driver" -r "${KC_BENCH_ROUNDS_SMALL:-60}" -w 3 -- \
  floor "$floor" calls 100 \; \
  tavrel tavrel is-active $(units 1 1 100) \; \
  shell dash "$shell_front" is-active $(units 1 1 100) >"$work/small.tsv"

# Scale: 10,000 unit arguments against catalogues of 100,000 and 1,000,000.
for n in 100000 1000000; do
  make_state "$work/cat$n" "$n"
  export KC_TOLVEX_STATE=$work/cat$n
  step=$((n / 10000))
  # shellcheck disable=SC2046
  "$driver" -r "${KC_BENCH_ROUNDS_LARGE:-25}" -w 2 -- \
    floor "$floor" drain \; \
    tavrel tavrel --dry-run restart $(units "$step" "$step" "$n") >"$work/large$n.tsv"
done
# Peak memory at a million names, against the catalogue's own size.
catalogue_bytes=$(KC_TOLVEX_STATE=$work/cat1000000 tolvex listall | wc -c)
# shellcheck disable=SC2046
/usr/bin/time -v -o "$work/time.txt" tavrel --dry-run restart $(units 100 100 1000000) 2>/dev/null
peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")

f=$(median "$work/small.tsv" floor); t=$(median "$work/small.tsv" tavrel); s=$(median "$work/small.tsv" shell)
f1=$(median "$work/large1000000.tsv" floor); t1=$(median "$work/large1000000.tsv" tavrel)
f0=$(median "$work/large100000.tsv" floor); t0=$(median "$work/large100000.tsv" tavrel)
awk -v f="$f" -v t="$t" -v s="$s" -v f0="$f0" -v t0="$t0" -v f1="$f1" -v t1="$t1" \
    -v peak="$peak_kib" -v bytes="$catalogue_bytes" -v names=1000000 '
  function row(what, value, target, ok) {
    printf "| %s | %s | %s | %s |\n", what, value, target, ok ? "yes" : "NO"
  }
  BEGIN {
    print "| measure | measured | target | met |"
    print "|---|---|---|---|"
    row(sprintf("is-active u1..u100: tavrel %.1f ms / vfork floor %.1f ms", t / 1000, f / 1000),
        sprintf("%.3f", t / f), "<= 1.05", t / f <= 1.05)
    row(sprintf("is-active u1..u100: tavrel / dash script, the same 101 calls %.1f ms", s / 1000),
        sprintf("%.3f", t / s), "<= 1.00", t <= s)
    row(sprintf("--dry-run restart, 10,000 units, 1M names: tavrel %.0f ms / listall into a pipe %.0f ms", t1 / 1000, f1 / 1000),
        sprintf("%.2f", t1 / f1), "<= 2.5", t1 / f1 <= 2.5)
    row(sprintf("growth from 100,000 names (%.0f ms) to 1,000,000", t0 / 1000),
        sprintf("%.1fx", t1 / t0), "about 10x at most", t1 / t0 <= 11)
    limit = (2 * bytes + 8 * names) / 1024
    row(sprintf("peak memory at 1M names (catalogue %.1f MiB)", bytes / 1048576),
        sprintf("%.1f MiB", peak / 1024), sprintf("<= %.1f MiB", limit / 1024), peak <= limit)
  }'
