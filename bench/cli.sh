#!/usr/bin/env bash
# Command-line figures (prints a table; asserts nothing): `lumvera read` and
# `lumvera set-clock` end to end against the simulator pacing at 1200 baud 8E2, beside
# the line-time floor; the start-up alone; SIGTERM during a slow read.
# Usage: bench/cli.sh [BUILD_DIR] [REPS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
reps=${2:-15}
[ -f "$build/build.ninja" ] || { echo "no build in $build (scripts/build.sh $build)"; exit 1; }
cmake --build "$build" --target lumvera-cli-bench >/dev/null
exec "$build/bench/lumvera-cli-bench" --reps "$reps"
