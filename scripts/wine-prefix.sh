#!/usr/bin/env bash
# wine-prefix.sh [COMn=DEVICE...]: makes WINEPREFIX a Wine prefix (once, under a lock)
# whose COM1..COM4 lead to /dev/null, then points each COMn given at its DEVICE (the
# simulator's pty). Wine links its COM ports anew each time its server starts, giving
# the machine's own serial ports (the console's first) the lowest numbers its registry
# leaves free: a port set only as a link would be the machine's console port after the
# next start. So each port is set in the registry (HKLM\Software\Wine\Ports), which
# Wine follows; the machine's ports get numbers above them, which nothing here opens.
set -euo pipefail
: "${WINEPREFIX:?wine-prefix.sh: WINEPREFIX is not set}"
export WINEDEBUG=${WINEDEBUG:--all}
command -v wine >/dev/null || { echo "wine-prefix.sh: wine not found (scripts/install-deps.sh)" >&2; exit 1; }
set_ports() {
  local pair reg=$WINEPREFIX/lumvera-ports.reg
  printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n' >"$reg"
  for pair; do printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}" >>"$reg"; done
  # A program started while the prefix's server is on its way out can fail: the server
  # is let go first, and the import tried again.
  local tries out
  for tries in 1 2 3; do
    wineserver -w
    out=$(cd "$WINEPREFIX" && wine reg import lumvera-ports.reg 2>&1) && break
    [ "$tries" -lt 3 ] || { echo "wine-prefix.sh: the ports were not set ($*): $out" >&2; exit 1; }
  done
  rm -f "$reg"
  # The server that took them has linked the ports as they were: they are linked anew
  # only once it has ended.
  wineserver -w
  for pair; do ln -sfn "${pair#*=}" "$WINEPREFIX/dosdevices/$(tr '[:upper:]' '[:lower:]' <<<"${pair%%=*}")"; done
}
stamp=$WINEPREFIX/.lumvera-ports-registry
if [ ! -f "$stamp" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$stamp" ]; then
      [ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
      set_ports COM1=/dev/null COM2=/dev/null COM3=/dev/null COM4=/dev/null
      touch "$stamp"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
[ $# -eq 0 ] || set_ports "$@"
