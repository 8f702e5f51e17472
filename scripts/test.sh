#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the service's tests under
# ThreadSanitizer, then the logic libraries' tests in a
# build without the framework, then the whole tree built (not tested again) with clang
# and checked by clang-tidy, then the programs alone as a packager builds them, then the
# Windows programs under Wine. First of
# all, the sources must be laid out as .clang-format says (scripts/format.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/format.sh" --check
jobs=$(nproc)

"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd "$top/build" && ctest --output-on-failure -j"$jobs")

# The end-to-end checks run the release build; the fuzz and soak runs build and
# sanitize their own binaries.
"$top/scripts/build.sh" "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLUMVERA_SANITIZE=ON
(cd "$top/build-asan" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs" -LE 'e2e|fuzz|soak')

# The service's threads under ThreadSanitizer: the service, serve and MQTT tests only
# (workers, the serve loop and the bridge share state across threads; the rest of the
# tree runs on one thread). Only the programs those tests need are built.
tsan=(lumvera mikrogep-sim test_service test_serve test_mqtt test_mqtt_serve)
[ -f "$top/build-tsan/build.ninja" ] ||
  cmake -S "$top" -B "$top/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMVERA_SANITIZE_THREAD=ON >/dev/null
cmake --build "$top/build-tsan" --target "${tsan[@]}" -- -j"$jobs"
(cd "$top/build-tsan" && ctest --output-on-failure -j"$jobs" -L '^test_(service|serve|mqtt|mqtt_serve)$')

# The logic libraries build and pass their tests without the framework.
"$top/scripts/build.sh" "$top/build-logic" -DCMAKE_BUILD_TYPE=Debug -DLUMVERA_FRAMEWORK=OFF
(cd "$top/build-logic" && ctest --output-on-failure -j"$jobs")

# The whole tree builds with clang as well as with the default compiler, warning-free.
CXX=clang++ "$top/scripts/build.sh" "$top/build-clang" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-Werror
"$top/scripts/tidy.sh" "$top/build-clang"

# A packager's build: no tests, none of the test packages visible, optimised, and
# warning-free; it gives the three programs, the help file and the manual pages.
hide_test_packages=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
# (Configured every time: what an earlier run hid is shown again first. That nothing
# looks for the hidden packages is the point, so CMake is not to warn that nothing did.)
cmake -S "$top" -B "$top/build-programs" -G Ninja --no-warn-unused-cli -U 'CMAKE_DISABLE_FIND_PACKAGE_*' \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS=-Werror -DBUILD_TESTING=OFF "${hide_test_packages[@]}" >/dev/null
cmake --build "$top/build-programs" -- -j"$jobs"
for f in src/app/lumvera tools/mikrogep-sim/mikrogep-sim tools/helpc/lumvera-helpc HOMHELP.HLP \
         packaging/lumvera.1.gz packaging/mikrogep-sim.1.gz packaging/lumvera-helpc.1.gz; do
  [ -s "$top/build-programs/$f" ] || { echo "the build without tests made no $f" >&2; exit 1; }
done
# The Windows pass: the programs and the unit tests cross-built, the tests and the
# programs run under Wine (scripts/test-windows.sh).
"$top/scripts/test-windows.sh" "$top/build-windows"

# A missing dependency stops the configure and names its Debian package.
missing_json=$(mktemp -d)
trap 'rm -rf "$missing_json"' EXIT
if cmake -S "$top" -B "$missing_json" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON \
     >"$missing_json/configure.log" 2>&1; then
  echo "configure without nlohmann_json succeeded" >&2; exit 1
fi
grep -q 'nlohmann-json3-dev' "$missing_json/configure.log" ||
  { cat "$missing_json/configure.log" >&2; echo "the failed configure does not name nlohmann-json3-dev" >&2; exit 1; }

echo "all tests passed"
