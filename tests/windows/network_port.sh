#!/usr/bin/env bash
# network_port.sh PROGRAM_DIR LINUX_BUILD: network ports under Wine. Debian's ser2net on
# 127.0.0.1 serves the simulator's pty over RFC 2217 (starting the line at 9600 8N1, so
# that only the program's own settings make the simulator answer) and over raw TCP (at
# the device's 1200 8E2), and a port whose device is missing (the server hangs up).
# `lumvera.exe read --json` on each URL, and on the ways it fails, must say what the
# Linux program says, to the byte and the exit code, and give the device's settings.
# WINEPREFIX is the prefix to run in.
set -euo pipefail
program=$(cd "$1" && pwd) build=$(cd "$2" && pwd)
exe=$program/lumvera.exe
linux=$build/src/app/lumvera
dir=$(mktemp -d /tmp/lumvera-windows-net-XXXXXX)
sim_pid="" ser2net_pid=""
cleanup() {
  [ -n "$ser2net_pid" ] && kill "$ser2net_pid" 2>/dev/null && { wait "$ser2net_pid" 2>/dev/null || true; }
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && { wait "$sim_pid" 2>/dev/null || true; }
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "network_port.sh: $*" >&2
  exit 1
}
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

"$build/tools/mikrogep-sim/mikrogep-sim" --dir "$dir" --port 3 --frozen-clock --clock 14:05 --log "$dir/sim.log" \
  >"$dir/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$dir/sim.out" && break; sleep 0.05; done
pty=$(readlink "$dir/com3") || fail "simulator not ready: $(cat "$dir/sim.out")"

rfc=$(free_port) raw=$(free_port) gone=$(free_port) refused=$(free_port)
cat >"$dir/ser2net.yaml" <<YAML
connection: &rfc
    accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc
    connector: serialdev,$pty,9600n81,local
    options:
        chardelay: false
connection: &raw
    accepter: tcp,127.0.0.1,$raw
    connector: serialdev,$pty,1200e82,local
    options:
        chardelay: false
connection: &gone
    accepter: telnet(rfc2217),tcp,127.0.0.1,$gone
    connector: serialdev,$dir/no-such-device,9600n81,local
YAML
/usr/sbin/ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
ser2net_pid=$!
listening() {
  local hex
  hex=$(printf '0100007F:%04X' "$1")
  awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp
}
for _ in $(seq 400); do
  listening "$rfc" && listening "$raw" && listening "$gone" && break
  sleep 0.05
done
listening "$gone" || fail "ser2net does not listen: $(cat "$dir/ser2net.log")"
# A port entry file names a network port as a COM link does.
echo "rfc2217://127.0.0.1:$rfc" >"$dir/szerver.port"

# URL | what stdout (a read) or stderr (a failure) must hold
cases=(
  "rfc2217://127.0.0.1:$rfc|\"day\": {\"from\": \"06:30\", \"to\": \"22:00\""
  "socket://127.0.0.1:$raw|\"night\": {\"from\": \"22:00\", \"to\": \"06:30\""
  "rfc2217://localhost:$rfc|\"clock\": \"14:05\""
  "szerver.port|\"clock\": \"14:05\""
  "rfc2217://127.0.0.1:$refused|a szerver elutasította a kapcsolatot"
  "rfc2217://127.0.0.1:$raw|a szerver nem RFC 2217 soros port szerver"
  "rfc2217://127.0.0.1:$gone|a szerver bontotta a kapcsolatot"
  "socket://127.0.0.1:$gone|a szerver bontotta a kapcsolatot"
)
cd "$dir"
for c in "${cases[@]}"; do
  url=${c%%|*} want=${c#*|}
  set +e
  "$linux" read --port "$url" --json >linux.out 2>linux.err
  linux_rc=$?
  wine "$exe" read --port "$url" --json >wine.out 2>wine.err
  wine_rc=$?
  set -e
  [ "$wine_rc" -eq "$linux_rc" ] || fail "$url: exit $wine_rc under Wine, $linux_rc on Linux: $(cat wine.err)"
  for f in out err; do
    tr -d '\r' <"wine.$f" >"wine.$f.lf"
    cmp -s "wine.$f.lf" "linux.$f" || fail "$url: std$f under Wine differs from Linux:
$(diff "linux.$f" "wine.$f.lf")"
  done
  case $want in
    \"*) [ "$wine_rc" -eq 0 ] && grep -qF "$want" wine.out || fail "$url: not the device's settings: $(cat wine.out wine.err)" ;;
    *) [ "$wine_rc" -eq 3 ] && grep -qF "$want" wine.err || fail "$url: exit $wine_rc, not '$want': $(cat wine.err)" ;;
  esac
done
! grep -q "line settings differ" sim.log || fail "the simulator saw other line settings"
echo "network_port.sh: ok"
