# The device simulator for end-to-end checks: start_sim DIR ARGS... publishes com2 in
# DIR; stop_sim ends it. Source after tmux.sh. E2E_SIM names another simulator binary.

E2E_SIM_PID=""

start_sim() {
  local dir=$1
  shift
  stop_sim
  : >"$dir/sim.out"
  "${E2E_SIM:-$build/tools/mikrogep-sim/mikrogep-sim}" --dir "$dir" --port 2 --log "$dir/sim.log" "$@" \
    >"$dir/sim.out" 2>&1 &
  E2E_SIM_PID=$!
  for _ in $(seq 400); do grep -q '^ready' "$dir/sim.out" && return 0; sleep 0.05; done
  e2e_fail "simulator not ready"
}

stop_sim() {
  [ -n "$E2E_SIM_PID" ] && kill "$E2E_SIM_PID" 2>/dev/null && wait "$E2E_SIM_PID" 2>/dev/null
  E2E_SIM_PID=""
  return 0
}
