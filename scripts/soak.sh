#!/usr/bin/env bash
# soak.sh [--network] [EXCHANGES] [SEED] [BUILD_DIR]: the soak and fault run of the
# device dialog by hand: the whole program (headless) through EXCHANGES (default 1000)
# exchanges of all four kinds against a simulator with random faults, dead spells and
# typed-ahead keys; with --network the port is an RFC 2217 line through a serial device
# server on loopback that now and then misbehaves (floods, endless subnegotiations,
# wrong or late confirmations, unanswered purges, hang-ups).
# Prints the outcomes per kind and the totals; exits non-zero when a check failed.
# SEED defaults to the time (it is printed); the short forms run in ctest (soak.short,
# soak.network).
set -euo pipefail
network=()
if [ "${1:-}" = --network ]; then
  network=(--network)
  shift
fi
top=$(cd "$(dirname "$0")/.." && pwd)
exchanges=${1:-1000}
seed=${2:-$(date +%s)}
build=${3:-$top/build}
if ! [[ $exchanges =~ ^[0-9]+$ && $seed =~ ^[0-9]+$ ]]; then
  echo "usage: $0 [--network] [EXCHANGES] [SEED] [BUILD_DIR]" >&2
  exit 2
fi
[ -f "$build/build.ninja" ] || "$top/scripts/build.sh" "$build"
cmake --build "$build" --target soak_device >/dev/null
exec "$build/tests/soak/soak_device" --exchanges "$exchanges" --seed "$seed" "${network[@]}"
