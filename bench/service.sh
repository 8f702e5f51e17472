#!/usr/bin/env bash
# Service figures (prints tables; asserts nothing): `lumvera serve` with simulated
# devices polled every 5 s: 32 devices with clock keeping on, as users run it (peak RSS
# and virtual size, context switches and CPU per poll beside a shell loop running
# `lumvera read --json` per device per poll); 256 devices (peak RSS and virtual size);
# 32 devices with the trace and clock keeping off, so that every poll is due one
# interval after the one before (how late polls start, wake-ups between polls).
# Runs what BUILD_DIR holds and builds nothing: a copy of the build tree will do.
# Usage: bench/service.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
seconds=${2:-60}
bench="$build/bench/lumvera-service-bench"
[ -x "$bench" ] || { echo "no $bench (scripts/build.sh $build)"; exit 1; }
run() {
  "$bench" --program "$build/src/app/lumvera" --sim "$build/tools/mikrogep-sim/mikrogep-sim" --seconds "$seconds" "$@"
  echo
}
run --devices 32 --clock keep --trace off
run --devices 256 --clock keep --trace off --shell-loop off
run --devices 32 --clock off --trace on --shell-loop off
