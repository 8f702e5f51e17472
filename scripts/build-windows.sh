#!/usr/bin/env bash
# build-windows.sh [DIR] [cmake options...]: the Windows x64 programs and their tests,
# cross-compiled with Debian's MinGW-w64 into DIR (build-windows/). The help file is
# compiled by the Windows help compiler under Wine (scripts/run-windows.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-windows}
[ $# -gt 0 ] && shift
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
fi
cmake --build "$dir" -- -j"$(nproc)"
