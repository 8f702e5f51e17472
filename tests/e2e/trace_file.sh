#!/usr/bin/env bash
# The full-screen program's --trace: SIGTERM and SIGHUP still give the trace its closing
# line, and a trace that cannot be written is told once in a box.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/tmux.sh"
. "$src/tests/e2e/lib/sim.sh"
dir=$(mktemp -d)
trap 'e2e_stop; stop_sim; rm -rf "$dir"' EXIT
bin="$build/src/app/lumvera"

start_sim "$dir"
for sig in TERM HUP; do
  rm -f "$dir/trace"
  e2e_start "$dir" 80 25 "$bin" --trace trace
  e2e_wait_for "Tovább"
  e2e_keys Enter
  e2e_wait_for "Adatok letöltve"
  pid=$(e2e_pid "$bin") || e2e_fail "program not running"
  kill -"$sig" "$pid"
  e2e_wait_exit
  last=$(tail -n 1 "$dir/trace")
  case $last in
    "# closed COM2 (com2 -> /dev/pts/"*"): SIG$sig") ;;
    *) e2e_fail "SIG$sig: the trace ends with: $last" ;;
  esac
  grep -q " rx read AA " "$dir/trace" || e2e_fail "SIG$sig: the exchange is not in the trace"
  e2e_stop
done

# A trace on a full disk (its first line already fails): a box says once, at once, why
# the trace is missing, and the program goes on.
e2e_start "$dir" 80 25 "$bin" --trace /dev/full
e2e_wait_for "A nyomkövetési fájl"
e2e_screen | grep -qF "No space left on device" || e2e_fail "the box does not say why"
e2e_keys Enter
e2e_wait_gone "A nyomkövetési fájl"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_wait_gone "Adatok letöltve"
e2e_screen | grep -qF "A nyomkövetési fájl" && e2e_fail "told twice"
e2e_keys F10
e2e_wait_for "Biztos benne ?"
e2e_keys Enter Enter
e2e_wait_exit
echo "e2e trace_file: ok"
