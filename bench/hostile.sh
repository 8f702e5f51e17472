#!/usr/bin/env bash
# Network-line figures against misbehaving servers on loopback (prints a table; asserts
# nothing): per mode the time against its bound, the key's answer time, the peak
# memory growth. Usage: bench/hostile.sh [BUILD_DIR] [REPS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
reps=${2:-3}
[ -f "$build/build.ninja" ] || { echo "no build in $build (scripts/build.sh $build)"; exit 1; }
cmake --build "$build" --target lumvera-hostile-bench >/dev/null
exec "$build/bench/lumvera-hostile-bench" --reps "$reps"
