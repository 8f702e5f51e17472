# The device simulator for end-to-end checks: start_sim DIR ARGS... publishes com2 in
# DIR; stop_sim ends it. Source after tmux.sh. E2E_SIM names another simulator binary.

E2E_SIM_PID=""
E2E_SIM_DIR=""

start_sim() {
  local dir=$1
  shift
  stop_sim
  : >"$dir/sim.out"
  "${E2E_SIM:-$build/tools/mikrogep-sim/mikrogep-sim}" --dir "$dir" --port 2 --log "$dir/sim.log" "$@" \
    >"$dir/sim.out" 2>&1 &
  E2E_SIM_PID=$!
  E2E_SIM_DIR=$dir
  for _ in $(seq 400); do grep -q '^ready' "$dir/sim.out" && return 0; sleep 0.05; done
  e2e_fail "simulator not ready"
}

stop_sim() {
  [ -n "$E2E_SIM_PID" ] && kill "$E2E_SIM_PID" 2>/dev/null && wait "$E2E_SIM_PID" 2>/dev/null
  E2E_SIM_PID=""
  return 0
}

# sim_log_count TEXT: how many lines of the simulator's frame log hold TEXT.
sim_log_count() {
  local n
  n=$(grep -cF -- "$1" "$E2E_SIM_DIR/sim.log" 2>/dev/null) || true
  echo "${n:-0}"
}

# sim_wait_log TEXT COUNT [SECONDS]: waits until more than COUNT lines of the log hold
# TEXT (count them with sim_log_count before the action).
sim_wait_log() {
  local text=$1 count=$2 limit=${3:-$E2E_WAIT} i
  for ((i = 0; i < limit * 20; i++)); do
    [ "$(sim_log_count "$text")" -gt "$count" ] && return 0
    sleep 0.05
  done
  e2e_fail "the simulator did not log '$text' within ${limit}s"
}
