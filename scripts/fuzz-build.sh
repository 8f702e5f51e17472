#!/usr/bin/env bash
# fuzz-build.sh TARGET...: builds the named fuzz targets (input_decoder, config, ...) of
# tests/fuzz/CMakeLists.txt with clang into build-fuzz/cmake, one at a time, and says
# for each "ok PATH" or "failed LOG" on standard output. Runs alongside one another
# wait for each other.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/build-fuzz"
build="$out/cmake"
mkdir -p "$out"
exec 9>"$out/.build.lock"
flock 9
if [ ! -f "$build/build.ninja" ]; then
  CXX="${CXX_FUZZ:-clang++}" cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DLUMVERA_FUZZ=ON -DBUILD_TESTING=OFF > "$out/configure.log" 2>&1 ||
    { for t in "$@"; do echo "failed $out/configure.log"; done; exit 0; }
fi
for t in "$@"; do
  log="$out/build-$t.log"
  if cmake --build "$build" --target "${t}_fuzz" -- -j"$(nproc)" > "$log" 2>&1; then
    echo "ok $build/tests/fuzz/${t}_fuzz"
  else
    echo "failed $log"
  fi
done
