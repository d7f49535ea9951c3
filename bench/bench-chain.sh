#!/bin/sh
# Start-up cost of the chain loaders and the journal stub against the
# floor of one exec (a static do-nothing program T), the shell and env
# routes an administrator would otherwise use, and the same programs built
# with a shared libskarnet and with a dynamic libc.
#   bench/bench-chain.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${KC_BENCH_ROUNDS:-2000}
driver=$build/bench/kc_interleave
T=$build/bench/kc_nothing

# The programs are measured as installed (stripped), the default build
# beside three side builds: skalibs shared, libc dynamic, no hardening.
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
variant "$build/bench-shared-skalibs" -DKC_SKALIBS_SHARED=ON
variant "$build/bench-dynamic-libc" -DKC_STATIC_PROGRAMS=OFF
variant "$build/bench-unhardened" -DKC_HARDEN=OFF

# Every measured file, T included, is copied afresh into one directory, so
# that all of them sit alike in the page cache and on disk.
stage=$build/bench-stage
rm -rf "$stage"
mkdir -p "$stage/default" "$stage/shared" "$stage/dynamic" "$stage/unhardened"
cp "$T" "$stage/T"
T=$stage/T
for p in dirhop permhop fennick; do
  cp "$build/bench-prefix/bin/$p" "$stage/default/$p"
  cp "$build/bench-shared-skalibs/prefix/bin/$p" "$stage/shared/$p"
  cp "$build/bench-dynamic-libc/prefix/bin/$p" "$stage/dynamic/$p"
  cp "$build/bench-unhardened/prefix/bin/$p" "$stage/unhardened/$p"
done
bin=$stage/default
shared=$stage/shared
dynamic=$stage/dynamic
unhardened=$stage/unhardened

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$driver" -r "$rounds" -- \
  T "$T" \; \
  dirhop "$bin/dirhop" /tmp "$T" \; \
  dirhop_shared "$shared/dirhop" /tmp "$T" \; \
  dirhop_dynamic "$dynamic/dirhop" /tmp "$T" \; \
  dirhop_unhardened "$unhardened/dirhop" /tmp "$T" \; \
  env_C env -C /tmp "$T" \; \
  sh_cd sh -c "cd /tmp && exec $T" \; \
  permhop "$bin/permhop" 022 "$T" \; \
  permhop_shared "$shared/permhop" 022 "$T" \; \
  permhop_dynamic "$dynamic/permhop" 022 "$T" \; \
  sh_umask sh -c "umask 022 && exec $T" \; \
  fennick "$bin/fennick" a b c \; \
  fennick_shared "$shared/fennick" a b c \; \
  fennick_dynamic "$dynamic/fennick" a b c \; \
  fennick_unhardened "$unhardened/fennick" a b c >"$out"

awk -v rounds="$rounds" '
  NR > 1 { med[$1] = $2 }
  function row(what, num, den, target,   r) {
    r = med[num] / den
    printf "| %s | %.0f us | %.2f | <= %.2f | %s |\n", what, med[num], r, target, (r <= target ? "yes" : "NO")
  }
  function info(what, num, den,   r) {
    printf "| %s | %.0f us | %.2f | - | - |\n", what, med[num], med[num] / den
  }
  END {
    printf "medians of %d interleaved rounds; T (static no-op) = %.0f us\n\n", rounds, med["T"]
    print "| measure | median | ratio | target | met |"
    print "|---|---|---|---|---|"
    row("dirhop /tmp T vs 2 x T", "dirhop", 2 * med["T"], 1.10)
    row("dirhop /tmp T vs sh -c cd && exec T", "dirhop", med["sh_cd"], 0.90)
    row("dirhop /tmp T vs env -C /tmp T", "dirhop", med["env_C"], 0.85)
    row("permhop 022 T vs 2 x T", "permhop", 2 * med["T"], 1.10)
    row("permhop 022 T vs sh -c umask && exec T", "permhop", med["sh_umask"], 0.90)
    row("fennick a b c vs T", "fennick", med["T"], 1.10)
    info("dirhop, shared libskarnet, vs 2 x T", "dirhop_shared", 2 * med["T"])
    info("dirhop, dynamic libc, vs 2 x T", "dirhop_dynamic", 2 * med["T"])
    info("permhop, shared libskarnet, vs 2 x T", "permhop_shared", 2 * med["T"])
    info("permhop, dynamic libc, vs 2 x T", "permhop_dynamic", 2 * med["T"])
    info("fennick, shared libskarnet, vs T", "fennick_shared", med["T"])
    info("fennick, dynamic libc, vs T", "fennick_dynamic", med["T"])
    info("dirhop, built without hardening, vs 2 x T", "dirhop_unhardened", 2 * med["T"])
    info("fennick, built without hardening, vs T", "fennick_unhardened", med["T"])
  }' "$out"
