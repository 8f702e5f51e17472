#!/usr/bin/env bash
# MQTT bridge figures (prints a table; asserts nothing): `lumvera serve` with 32
# simulated devices and the real Mosquitto broker on loopback: command publish to the
# first byte on the device's line, poll to state at a subscriber, the service's RSS.
# Usage: bench/mqtt.sh [BUILD_DIR] [DEVICES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
devices=${2:-32}
[ -f "$build/build.ninja" ] || { echo "no build in $build (scripts/build.sh $build)"; exit 1; }
cmake --build "$build" --target lumvera-mqtt-bench >/dev/null
exec "$build/bench/lumvera-mqtt-bench" --devices "$devices"
