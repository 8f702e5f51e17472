#!/usr/bin/env bash
# The full-screen program's --trace: a trace that cannot be written is told once in a
# box. (Its closing line after a stop signal: stop_signals.sh.)
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/with_sim.sh"
bin="$build/src/app/lumvera"

start_sim "$dir"

# A trace on a full disk (its first line already fails): a box says once, at once, why
# the trace is missing, and the program goes on.
e2e_start_keeping_status "$dir" 80 25 "$bin" --trace /dev/full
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
[ "$(e2e_status)" = 0 ] || e2e_fail "quit with exit status $(e2e_status)"
echo "e2e trace_file: ok"
