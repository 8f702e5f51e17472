#!/usr/bin/env bash
# The full-screen program with --trace against the simulator: the start-up read and a
# clock upload land in the trace; while the program holds the port, a command run
# beside it is told at once that the port is busy (exit 3).
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/with_sim.sh"
start_sim "$dir" --frozen-clock --clock 12:30
lumvera=$build/src/app/lumvera

e2e_start "$dir" 80 25 "$lumvera" --trace trace.log
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_wait_gone "Adatok letöltve"

start=$(date +%s%N)
set +e
(cd "$dir" && timeout 10 "$lumvera" read </dev/null >out 2>err)
rc=$?
set -e
ms=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$rc" = 3 ] || e2e_fail "a command beside the program: exit $rc, $(cat "$dir/err")"
grep -qF "a portot más program használja" "$dir/err" || e2e_fail "busy: $(cat "$dir/err")"
[ "$ms" -lt 2000 ] || e2e_fail "busy took ${ms} ms"

# F6, the first button: the clock upload.
e2e_keys F6
e2e_wait_for "Pontos idö letöltése"
e2e_keys Enter
e2e_wait_for "Idő és dátum feltöltve"
e2e_keys Enter
e2e_keys Escape
e2e_wait_gone "Pontos idö letöltése"
e2e_keys F10
e2e_wait_for "Biztos benne ?"
e2e_keys Enter Enter
e2e_wait_exit

trace=$(cat "$dir/trace.log")
for part in "# lumvera " "# opened COM2 (com2 -> /dev/pts/" " tx read 0A" " rx read AA 30 12 06 30 22 00" \
            " tx clock-upload 0C" " rx clock-upload 55" "# closed COM2"; do
  grep -qF -- "$part" <<<"$trace" || e2e_fail "trace lacks '$part': $trace"
done
echo "e2e cli_beside_screen: ok"
