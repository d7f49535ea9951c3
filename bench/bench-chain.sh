#!/bin/sh
# Start-up cost of the chain loaders and the journal stub against the
# floor of one exec (a static do-nothing program T) and the shell and env
# routes an administrator would otherwise use, in both link modes side by
# side: static PIE (the default build) and dynamic (KC_STATIC_PROGRAMS=OFF,
# shared libskarnet and libc, as the Debian package links), plus the
# default build without hardening.
#   bench/bench-chain.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${KC_BENCH_ROUNDS:-2000}
driver=$build/bench/kc_interleave
T=$build/bench/kc_nothing

# The programs are measured as installed (stripped): the build given, and
# two side builds.
install_stripped() { # build dir, prefix
  cmake --install "$1" --prefix "$2" --strip >/dev/null
}
variant() { # dir, cmake args...
  dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja -DKC_BUILD_TESTS=OFF "$@" >/dev/null
  cmake --build "$dir" >/dev/null
  install_stripped "$dir" "$dir/prefix"
}
install_stripped "$build" "$build/bench-prefix"
variant "$build/bench-dynamic" -DKC_STATIC_PROGRAMS=OFF
variant "$build/bench-unhardened" -DKC_HARDEN=OFF
file -L "$build/bench-prefix/bin/dirhop" | grep -q "static-pie linked" ||
  { echo "$build was not built as static PIE (KC_STATIC_PROGRAMS=ON)"; exit 1; }

# Every measured file, T included, is copied afresh into one directory, so
# that all of them sit alike in the page cache and on disk.
stage=$build/bench-stage
rm -rf "$stage"
mkdir -p "$stage/static" "$stage/dynamic" "$stage/unhardened"
cp "$T" "$stage/T"
T=$stage/T
for p in dirhop permhop fennick; do
  cp "$build/bench-prefix/bin/$p" "$stage/static/$p"
  cp "$build/bench-dynamic/prefix/bin/$p" "$stage/dynamic/$p"
  cp "$build/bench-unhardened/prefix/bin/$p" "$stage/unhardened/$p"
done
static=$stage/static
dynamic=$stage/dynamic
unhardened=$stage/unhardened

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$driver" -r "$rounds" -- \
  T "$T" \; \
  dirhop "$static/dirhop" /tmp "$T" \; \
  dirhop_dynamic "$dynamic/dirhop" /tmp "$T" \; \
  dirhop_unhardened "$unhardened/dirhop" /tmp "$T" \; \
  env_C env -C /tmp "$T" \; \
  sh_cd sh -c "cd /tmp && exec $T" \; \
  permhop "$static/permhop" 022 "$T" \; \
  permhop_dynamic "$dynamic/permhop" 022 "$T" \; \
  permhop_unhardened "$unhardened/permhop" 022 "$T" \; \
  sh_umask sh -c "umask 022 && exec $T" \; \
  fennick "$static/fennick" a b c \; \
  fennick_dynamic "$dynamic/fennick" a b c \; \
  fennick_unhardened "$unhardened/fennick" a b c >"$out"

# One row per measure: the ratio in each link mode and in the default
# build without hardening, the target (set for the default build) and
# whether the default meets it.
awk -v rounds="$rounds" '
  NR > 1 { med[$1] = $2 }
  function cell(num, den) { return sprintf("%.2f (%.0f us)", med[num] / den, med[num]) }
  function row(what, prog, den, target,   r) {
    r = med[prog] / den
    printf "| %s | %s | %s | %s | <= %.2f | %s |\n", what, cell(prog, den), cell(prog "_dynamic", den),
      cell(prog "_unhardened", den), target, (r <= target ? "yes" : "NO")
  }
  END {
    printf "medians of %d interleaved rounds; T (static no-op) = %.0f us\n\n", rounds, med["T"]
    print "| measure | static PIE (default) | dynamic (package) | static PIE, no hardening | target | met |"
    print "|---|---|---|---|---|---|"
    row("dirhop /tmp T / (2 x T)", "dirhop", 2 * med["T"], 1.10)
    row("dirhop /tmp T / sh -c cd && exec T", "dirhop", med["sh_cd"], 0.90)
    row("dirhop /tmp T / env -C /tmp T", "dirhop", med["env_C"], 0.85)
    row("permhop 022 T / (2 x T)", "permhop", 2 * med["T"], 1.10)
    row("permhop 022 T / sh -c umask && exec T", "permhop", med["sh_umask"], 0.90)
    row("fennick a b c / T", "fennick", med["T"], 1.10)
  }' "$out"
