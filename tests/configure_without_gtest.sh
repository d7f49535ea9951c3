#!/bin/sh
# Configuring where GoogleTest cannot be found: with the suites on, CMake
# stops with a line that names the package to install and the option that
# leaves the suites out; with that option, the five programs build, and
# nothing else (no stand-in, no benchmark).
#   configure_without_gtest.sh CMAKE SOURCE_DIR SCRATCH_DIR GENERATOR
set -u
cmake=$1 source=$2 scratch=$3 generator=$4
status=0
rm -rf "$scratch"
mkdir -p "$scratch"

if "$cmake" -S "$source" -B "$scratch/tests-on" -G "$generator" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/tests-on.log" 2>&1; then
  echo "configuring with the suites on and no GoogleTest succeeded"; status=1
fi
for word in libgtest-dev -DKC_BUILD_TESTS=OFF; do
  grep -qF -- "$word" "$scratch/tests-on.log" || { echo "the configure error does not name $word"; status=1; }
done
[ $status -eq 0 ] || cat "$scratch/tests-on.log"

build=$scratch/tests-off
"$cmake" -S "$source" -B "$build" -G "$generator" -DKC_BUILD_TESTS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$scratch/tests-off.log" 2>&1 &&
  "$cmake" --build "$build" >>"$scratch/tests-off.log" 2>&1 ||
  { echo "the programs did not build without GoogleTest:"; tail -30 "$scratch/tests-off.log"; exit 1; }
built=$(cd "$build" && find . -type f -perm -u+x ! -path './CMakeFiles/*' | sed 's|^\./||' | sort | tr '\n' ' ')
expected=$(awk '/^[a-z]/ { print "bin/" $1 }' "$source/programs" | sort | tr '\n' ' ')
[ "$built" = "$expected" ] || { echo "built: $built"; echo "expected: $expected"; status=1; }
exit $status
