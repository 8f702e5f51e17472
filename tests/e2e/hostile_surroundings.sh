#!/usr/bin/env bash
# The real program in tmux in unfriendly surroundings: a COM link to the program's own
# terminal is refused with the port error box (nothing is written to it), and a
# terminal that goes away while SIGHUP is ignored ends the program, so that it does
# not live on invisible, holding its serial port.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/tmux.sh"
. "$src/tests/e2e/lib/sim.sh"
dir=$(mktemp -d)
trap 'e2e_stop; stop_sim; rm -rf "$dir"' EXIT
bin="$build/src/app/lumvera"

# COM2 is the pane's own pty: the start-up read says why it cannot use it.
e2e_start "$dir" 80 25 bash -c "ln -s \"\$(tty)\" com2 && exec '$bin'"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "saját"
e2e_screen | grep -qF "A soros port nem használható" || e2e_fail "no port error box"
e2e_keys Enter
e2e_wait_gone "saját"
e2e_screen | grep -qF "F1 Help" || e2e_fail "the screen was disturbed"
e2e_keys F10
e2e_wait_for "Biztos benne ?"
e2e_keys Enter Enter
e2e_wait_exit
e2e_stop
rm -f "$dir/com2"

# The terminal goes away with SIGHUP ignored, as under nohup.
start_sim "$dir"
e2e_start "$dir" 80 25 bash -c "trap '' HUP; exec '$bin'"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
pid=$(e2e_pid "$bin") || e2e_fail "program not running"
e2e_stop  # the tmux server and with it the pty go away
for _ in $(seq 400); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
if kill -0 "$pid" 2>/dev/null; then
  kill -9 "$pid"
  e2e_fail "the program lived on without its terminal"
fi
# Its port is free: another program can take it at once.
python3 - "$dir/com2" <<'PY' || e2e_fail "the port is still held"
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
PY
echo "e2e hostile_surroundings: ok"
