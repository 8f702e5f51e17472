#!/usr/bin/env bash
# run-windows.sh PROGRAM.exe [ARGS...]: runs a Windows program of the build under Wine,
# the cross-compiling emulator of the Windows build (its tests, the help compiler). The
# prefix is WINEPREFIX, else one in the build tree, made on first use by
# scripts/wine-prefix.sh (its COM1..COM4 lead to /dev/null).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
command -v wine >/dev/null || { echo "run-windows.sh: wine not found (scripts/install-deps.sh)" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$top/build-windows/wine-prefix} WINEDEBUG=${WINEDEBUG:--all}
"$top/scripts/wine-prefix.sh"
exec wine "$@"
