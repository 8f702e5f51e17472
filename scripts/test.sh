#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the logic libraries' tests in a
# build without the framework, then the whole tree built (not tested again) with clang.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
jobs=$(nproc)

"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

# The end-to-end checks run the release build; the fuzz and soak runs build and
# sanitize their own binaries.
"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLUMVERA_SANITIZE=ON
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" -LE 'e2e|fuzz|soak')

# The logic libraries build and pass their tests without the framework.
"$top/scripts/build.sh" "$top/build-logic" -DCMAKE_BUILD_TYPE=Debug -DLUMVERA_FRAMEWORK=OFF
(cd "$top/build-logic" && ctest --output-on-failure -j"$jobs")

# The whole tree builds with clang as well as with the default compiler, warning-free.
CXX=clang++ "$top/scripts/build.sh" "$top/build-clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-Werror
