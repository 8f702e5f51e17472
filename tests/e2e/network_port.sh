#!/usr/bin/env bash
# The real program in tmux with COM2 on a serial device server: the real ser2net on
# 127.0.0.1 serves the simulator's pty (com3) over RFC 2217, named by the file com2. The
# start-up read, an upload, then the server stopped (the port box) and started again
# (the next read connects anew).
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/tmux.sh"
. "$src/tests/e2e/lib/sim.sh"
dir=$(mktemp -d)
ser2net_pid=""
stop_ser2net() {
  [ -n "$ser2net_pid" ] && kill "$ser2net_pid" 2>/dev/null && { wait "$ser2net_pid" 2>/dev/null || true; }
  ser2net_pid=""
  return 0
}
trap 'e2e_stop; stop_ser2net; stop_sim; rm -rf "$dir"' EXIT
bin="$build/src/app/lumvera"

start_sim "$dir" --port 3 --frozen-clock --clock 14:05 --state "$dir/sim.state"
pty=$(readlink "$dir/com3")
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$dir/ser2net.yaml" <<YAML
connection: &lumvera
    accepter: telnet(rfc2217),tcp,127.0.0.1,$port
    connector: serialdev,$pty,9600n81,local
    options:
        chardelay: false
YAML
start_ser2net() {
  /usr/sbin/ser2net -n -u -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >>"$dir/ser2net.log" 2>&1 &
  ser2net_pid=$!
  local hex
  hex=$(printf '0100007F:%04X' "$port")
  for _ in $(seq 400); do
    awk -v a="$hex" '$2 == a && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp && return 0
    sleep 0.05
  done
  e2e_fail "ser2net does not listen: $(cat "$dir/ser2net.log")"
}
start_ser2net
echo "rfc2217://127.0.0.1:$port" > "$dir/com2"

# ser2net starts the line at 9600 8N1: only the program's settings (1200 8E2) make the
# simulator answer.
e2e_start "$dir" 80 25 "$bin"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_wait_gone "Adatok letöltve"
e2e_screen | grep -qF "║      6:30  -  22:00     ║" || e2e_fail "device settings not in the panel"

e2e_keys F6
e2e_wait_for "Pontos idö letöltése"
e2e_keys v
e2e_wait_for "Beállítási adatok feltöltve"
e2e_keys Enter
e2e_wait_gone "Beállítási adatok feltöltve"

stop_ser2net
e2e_keys k
e2e_wait_for "A soros port nem használható:"
e2e_screen | grep -qF "COM2: com2 -> rfc2217://127.0.0.1:$port" || e2e_fail "the box does not name the URL"
e2e_screen | grep -qF "a szerver elutasította a kapcsolatot" || e2e_fail "the box does not say refused"
e2e_keys Enter
e2e_wait_gone "A soros port nem használható:"

start_ser2net
e2e_keys k
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
grep -q "line settings differ" "$dir/sim.log" && e2e_fail "the simulator saw other line settings"
exit 0
