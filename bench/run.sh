#!/usr/bin/env bash
# Every benchmark, one after the other: the real program in tmux, the device link, the
# commands, the network line, the service and its MQTT and web parts, then the idle
# Windows program under Wine (it builds build-windows/ when missing).
# Usage: bench/run.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
# terminal.sh starts the program from a temporary directory: the path must be absolute.
build=$(cd "$build" && pwd)
echo "== terminal (bench/terminal.sh)"
"$here/terminal.sh" "$build" ${2:+"$2"}
echo
echo "== device link (bench/device.sh)"
"$here/device.sh" "$build"
echo
echo "== command line (bench/cli.sh)"
"$here/cli.sh" "$build"
echo
echo "== network line against misbehaving servers (bench/hostile.sh)"
"$here/hostile.sh" "$build"
echo
echo "== MQTT bridge (bench/mqtt.sh)"
"$here/mqtt.sh" "$build"
echo
echo "== service (bench/service.sh)"
"$here/service.sh" "$build"
echo
echo "== web part (bench/web.sh)"
"$here/web.sh" "$build"
echo
echo "== idle Windows program under Wine (bench/windows_idle.sh)"
"$here/windows_idle.sh"
