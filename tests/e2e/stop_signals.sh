#!/usr/bin/env bash
# Stop signals end the full-screen program through its own code, also in the middle of
# an exchange: the exchange is given up as on a key, the terminal's modes come back,
# the trace ends with its normal closing line, the port is free, and the parent sees
# the program killed by the signal. No exit question is asked.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/with_sim.sh"
bin="$build/src/app/lumvera"

# Runs the program on the pane's terminal with the modes taken before and after, and
# tells how it ended ("signal N" or "exit N"); run.done appears when all is written.
cat >"$dir/run.py" <<'PY'
import subprocess, sys
def modes():
    return subprocess.run(["stty", "-g"], capture_output=True, text=True).stdout
before = modes()
code = subprocess.run(sys.argv[1:]).returncode
after = modes()
with open("run.part", "w") as f:
    f.write("%s\n%s%s" % ("signal %d" % -code if code < 0 else "exit %d" % code, before, after))
PY

start_program() {
  rm -f "$dir/trace" "$dir/run.part" "$dir/run.done"
  e2e_start "$dir" 80 25 bash -c "python3 run.py '$bin' --trace trace; mv run.part run.done; sleep 60"
  e2e_wait_for "Tovább"
}

# check_end SIGNAL WHEN: the program, sent SIGNAL, ended as it should.
check_end() {
  local sig=$1 when=$2 number
  number=$(kill -l "$sig")
  for _ in $(seq $((E2E_WAIT * 20))); do [ -f "$dir/run.done" ] && break; sleep 0.05; done
  [ -f "$dir/run.done" ] || e2e_fail "SIG$sig $when: the program did not end"
  [ "$(sed -n 1p "$dir/run.done")" = "signal $number" ] ||
    e2e_fail "SIG$sig $when: ended with $(sed -n 1p "$dir/run.done"), not killed by the signal"
  [ "$(sed -n 2p "$dir/run.done")" = "$(sed -n 3p "$dir/run.done")" ] ||
    e2e_fail "SIG$sig $when: terminal modes not restored"
  local last
  last=$(tail -n 1 "$dir/trace")
  case $last in
    "# closed COM2 (com2 -> /dev/pts/"*")") ;;
    *) e2e_fail "SIG$sig $when: the trace ends with: $last" ;;
  esac
  python3 - "$dir/com2" <<'PY' || e2e_fail "SIG$sig $when: the port is still held"
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
PY
  e2e_screen | grep -qF "Biztos benne ?" && e2e_fail "SIG$sig $when: the exit question was asked"
  e2e_screen | grep -qF "F1 Help" && e2e_fail "SIG$sig $when: the program's screen is still shown"
  e2e_stop
}

# During the start-up read of a device that answers only after a minute: the handshake
# would wait out its time-outs, sending its request again after each.
start_sim "$dir" --fault slow --slow-ms 60000
start_program
requests=$(sim_log_count " rx 0A")
e2e_keys Enter
sim_wait_log " rx 0A" "$requests"
pid=$(e2e_pid "$bin") || e2e_fail "program not running"
kill -TERM "$pid"
check_end TERM "during an exchange"
sent=$(grep -c " tx read 0A" "$dir/trace" || true)
# A handshake waited out sends its request 15 times or more.
[ "$sent" -ge 1 ] && [ "$sent" -lt 15 ] || e2e_fail "the exchange was not given up at once: $sent requests"
stop_sim

# At rest after a read, each stop signal.
start_sim "$dir"
for sig in TERM INT HUP; do
  start_program
  e2e_keys Enter
  e2e_wait_for "Adatok letöltve"
  pid=$(e2e_pid "$bin") || e2e_fail "program not running"
  kill -"$sig" "$pid"
  check_end "$sig" "at rest"
  grep -q " rx read AA " "$dir/trace" || e2e_fail "SIG$sig: the exchange is not in the trace"
done
echo "e2e stop_signals: ok"
