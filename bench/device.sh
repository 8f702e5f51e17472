#!/usr/bin/env bash
# Device-link figures (prints a table; asserts nothing): read exchange, settings and
# clock upload at 600, 2400 and 9600 baud against the simulator pacing at the line
# rate, beside the line-rate limit; the time a silent device takes to give " Timeout!";
# the read and the settings upload over RFC 2217 through ser2net beside the direct pty.
# Usage: bench/device.sh [BUILD_DIR] [REPS] [FORMAT]   (FORMAT 8E2, the default, or 8N1)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
reps=${2:-20}
format=${3:-8E2}
[ -f "$build/build.ninja" ] || { echo "no build in $build (scripts/build.sh $build)"; exit 1; }
cmake --build "$build" --target lumvera-device-bench >/dev/null
exec "$build/bench/lumvera-device-bench" --reps "$reps" --format "$format"
