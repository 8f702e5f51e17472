#!/usr/bin/env bash
# Signals and resizes with the real program in tmux: SIGTERM, SIGHUP, SIGINT and a fatal
# signal, during a modal dialog and during a device exchange, leave the terminal as it
# was; a resize during an exchange is drawn after it; a too small terminal shows the
# notice and the screen comes back when it is large enough again.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/with_sim.sh"
bin="$build/src/app/lumvera"

start_sim "$dir" --fault silent

# run_case SIGNAL WHERE: starts the program under a shell that records the terminal
# settings before and after, brings it to WHERE (dialog | exchange) and sends SIGNAL.
# The settings after are written aside and renamed: complete once the file exists.
run_case() {
  local sig=$1 where=$2
  rm -f "$dir/stty.before" "$dir/stty.after"
  e2e_start "$dir" 80 25 bash -c "stty -g > stty.before; '$bin'; stty -g > stty.part; mv stty.part stty.after; sleep 60"
  e2e_wait_for "Tovább"
  e2e_keys Enter
  e2e_wait_for " Timeout!"   # the start-up read against the silent device
  e2e_keys Enter
  local pid
  pid=$(e2e_pid "$bin") || e2e_fail "program not running"
  case $where in
    dialog)
      e2e_keys F10
      e2e_wait_for "Biztos benne ?"
      ;;
    exchange)
      e2e_keys F6
      e2e_wait_for "Pontos idö letöltése"
      local requests
      requests=$(sim_log_count " rx 0A")
      e2e_keys k   # a read: the handshake waits out its time-outs
      sim_wait_log " rx 0A" "$requests"
      ;;
  esac
  kill -s "$sig" "$pid"
  for _ in $(seq 400); do [ -f "$dir/stty.after" ] && break; sleep 0.05; done
  [ -f "$dir/stty.after" ] || e2e_fail "$sig during $where: the program did not end"
  cmp -s "$dir/stty.before" "$dir/stty.after" || e2e_fail "$sig during $where: terminal settings not restored"
  # Out of the alternate screen: the program's screen is gone.
  e2e_screen | grep -qF "F1 Help" && e2e_fail "$sig during $where: the program's screen is still shown"
  e2e_stop
}

for where in dialog exchange; do
  for sig in TERM HUP INT SEGV; do
    run_case "$sig" "$where"
  done
done

# A resize during an exchange is drawn when it is over; too small shows the notice.
e2e_start "$dir" 80 25 "$bin"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for " Timeout!"
e2e_keys Enter
e2e_keys F6
e2e_wait_for "Pontos idö letöltése"
requests=$(sim_log_count " rx 0A")
e2e_keys k
sim_wait_log " rx 0A" "$requests"
tmux -S "$E2E_SOCKET" resize-window -t "$E2E_SESSION" -x 100 -y 30
e2e_wait_for " Timeout!"
# Centred in 100x30: the status line on row 26 (from 0) starts at column 10.
line=$(e2e_screen | sed -n 27p)
[ "${line:0:12}" = "            " ] && [ "${line:10:12}" = "   F1 Help │" ] || e2e_fail "not redrawn centred after the exchange: '$line'"
tmux -S "$E2E_SOCKET" resize-window -t "$E2E_SESSION" -x 60 -y 20
e2e_wait_for "80x25"
tmux -S "$E2E_SOCKET" resize-window -t "$E2E_SESSION" -x 80 -y 25
e2e_wait_for " Timeout!"
e2e_wait_for "F1 Help"
e2e_keys Enter Escape F10
e2e_wait_for "Biztos benne ?"
e2e_keys Enter Enter
e2e_wait_exit
echo "e2e signals_resize: ok"
