#!/usr/bin/env bash
# The real program in tmux in unfriendly surroundings: a COM link to the program's own
# terminal is refused with the port error box (nothing is written to it), so are
# /dev/tty and the terminal's own name for a command whose standard streams are all
# redirected; a command started with its standard descriptors closed works; and a
# terminal that goes away while SIGHUP is ignored ends the program, so that it does
# not live on invisible, holding its serial port.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/with_sim.sh"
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

# Commands run from the terminal with every standard stream redirected, as under cron
# or `timeout`: the controlling terminal is still theirs and refused, its settings kept.
cat >"$dir/own.sh" <<SH
stty -g >before
for port in /dev/tty "\$(tty)"; do
  timeout 10 '$bin' read --port "\$port" </dev/null >/dev/null 2>>err; echo \$? >>codes
done
stty -g >after
echo done >finished
SH
e2e_start "$dir" 80 25 bash "$dir/own.sh"
for _ in $(seq 200); do [ -f "$dir/finished" ] && break; sleep 0.05; done
[ -f "$dir/finished" ] || e2e_fail "the commands on the own terminal did not finish"
[ "$(tr '\n' ' ' <"$dir/codes")" = "3 3 " ] || e2e_fail "exit codes $(cat "$dir/codes"); $(cat "$dir/err")"
[ "$(grep -c "saját terminálja" "$dir/err")" = 2 ] || e2e_fail "not refused as the own terminal: $(cat "$dir/err")"
cmp -s "$dir/before" "$dir/after" || e2e_fail "the terminal's settings changed"
e2e_stop

# Started with 0, 1 and 2 closed, a command still uses its port (and not as descriptor 2).
start_sim "$dir"
(cd "$dir" && "$bin" read --port COM2 <&- >&- 2>&-; echo $? >"$dir/closed.code")
[ "$(cat "$dir/closed.code")" = 0 ] || e2e_fail "with closed descriptors: exit $(cat "$dir/closed.code")"
stop_sim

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
