#!/usr/bin/env bash
# Web part figures (prints a table; asserts nothing): `lumvera serve` with 32 simulated
# devices and [http] on loopback: GET /api/v1/devices under 50 clients (wrk), a read to
# its event at a subscriber, the memory [http] adds, the page's total transfer.
# Usage: bench/web.sh [BUILD_DIR] [DEVICES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
devices=${2:-32}
[ -f "$build/build.ninja" ] || { echo "no build in $build (scripts/build.sh $build)"; exit 1; }
cmake --build "$build" --target lumvera mikrogep-sim >/dev/null
exec /usr/bin/python3 "$top/bench/web_bench.py" "$build" "$devices"
