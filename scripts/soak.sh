#!/usr/bin/env bash
# soak.sh [EXCHANGES] [SEED] [BUILD_DIR]: the soak and fault run of the device dialog by
# hand: the whole program (headless) through EXCHANGES (default 1000) exchanges of all
# four kinds against a simulator with random faults, dead spells and typed-ahead keys.
# Prints the outcomes per kind and the totals; exits non-zero when a check failed.
# SEED defaults to the time (it is printed); the short form runs in ctest (soak.short).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
exchanges=${1:-1000}
seed=${2:-$(date +%s)}
build=${3:-$top/build}
if ! [[ $exchanges =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [EXCHANGES] [SEED] [BUILD_DIR]" >&2
  exit 2
fi
[ -f "$build/build.ninja" ] || "$top/scripts/build.sh" "$build"
cmake --build "$build" --target soak_device >/dev/null
exec "$build/tests/soak/soak_device" --exchanges "$exchanges" --seed "$seed"
