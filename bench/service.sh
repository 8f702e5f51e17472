#!/usr/bin/env bash
# Service figures (prints tables; asserts nothing): `lumvera serve` with 32 simulated
# devices polled every 5 s for 60 s (peak RSS, CPU per poll, wake-ups between polls,
# poll start lateness) beside a shell loop running `lumvera read --json` per device per
# poll; once with the service's trace (the poll times come from it), once without.
# Usage: bench/service.sh [BUILD_DIR] [DEVICES] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ -f "$build/build.ninja" ] || { echo "no build in $build (scripts/build.sh $build)"; exit 1; }
cmake --build "$build" --target lumvera-service-bench >/dev/null
for trace in on off; do
  "$build/bench/lumvera-service-bench" --devices "${2:-32}" --seconds "${3:-60}" --trace "$trace"
  echo
done
