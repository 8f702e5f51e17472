# The usual start of a test: the tmux and simulator helpers, a scratch folder $dir, and
# on exit the program, the simulator and the folder gone.
. "$src/tests/e2e/lib/tmux.sh"
. "$src/tests/e2e/lib/sim.sh"
dir=$(mktemp -d)
trap 'e2e_stop; stop_sim; rm -rf "$dir"' EXIT
