#!/usr/bin/env bash
# Builds the program and starts it in a scratch working directory against the device
# simulator, which plays the thermostat on a pseudo terminal linked there as com2.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The scratch directory can be put elsewhere (the end-to-end tests do).
scratch="${LUMVERA_SCRATCH:-$top/scratch}"
mkdir -p "$scratch"
[ -f "$top/build/HOMHELP.HLP" ] && cp "$top/build/HOMHELP.HLP" "$scratch/"

sim="$top/build/tools/mikrogep-sim/mikrogep-sim"
sim_pid=""
if [ -x "$sim" ]; then
  "$sim" --dir "$scratch" --port 2 --state "$scratch/simulator.state" \
    --log "$scratch/simulator.log" >"$scratch/simulator.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    grep -q '^ready' "$scratch/simulator.out" 2>/dev/null && break
    sleep 0.05
  done
fi
stop_sim() { [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null; true; }
trap stop_sim EXIT

cd "$scratch"
"$top/build/src/app/lumvera"
