#!/usr/bin/env bash
# run-windows.sh PROGRAM.exe [ARGS...]: runs a Windows program of the build under Wine,
# the cross-compiling emulator of the Windows build (its tests, the help compiler). The
# prefix is WINEPREFIX, else one in the build tree (made on first use). Before anything
# runs, the prefix's COM ports that lead to the machine's own serial ports (Wine links
# com1 to /dev/ttyS0 when it makes a prefix) are pointed at /dev/null instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
command -v wine >/dev/null || { echo "run-windows.sh: wine not found (scripts/install-deps.sh)" >&2; exit 1; }
export WINEPREFIX=${WINEPREFIX:-$top/build-windows/wine-prefix} WINEDEBUG=${WINEDEBUG:--all}
# Every COM link that leads to a serial port of the machine goes to /dev/null, and
# COM1..COM4 exist (Wine would map a missing one to /dev/ttyS* itself).
safe_ports() {
  local link n
  for link in "$WINEPREFIX"/dosdevices/com*; do
    [ -L "$link" ] || continue
    case $(readlink "$link") in
      /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM*) ln -sfn /dev/null "$link" ;;
    esac
  done
  for n in 1 2 3 4; do
    [ -e "$WINEPREFIX/dosdevices/com$n" ] || [ -L "$WINEPREFIX/dosdevices/com$n" ] ||
      ln -s /dev/null "$WINEPREFIX/dosdevices/com$n"
  done
}
# A new prefix is made once, under a lock, and only used once its ports are safe.
stamp=$WINEPREFIX/.lumvera-ports-safe
if [ ! -f "$stamp" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$stamp" ]; then
      [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
      safe_ports
      touch "$stamp"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
safe_ports
exec wine "$@"
