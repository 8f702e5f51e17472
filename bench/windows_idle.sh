#!/usr/bin/env bash
# windows_idle.sh [SECONDS]: the idle full-screen program under Wine. Starts lumvera.exe
# (build-windows/) in tmux in a fresh Wine prefix beside the simulator (its COM2), lets
# it read the device, and then measures over SECONDS (30) the CPU time it, Wine's console
# and the Wine server use while nobody types: a busy wait would show as seconds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
exe=$top/build-windows/src/app/lumvera.exe
sim_exe=$top/build/tools/mikrogep-sim/mikrogep-sim
[ -x "$sim_exe" ] || "$top/scripts/build.sh" "$top/build" >/dev/null
[ -f "$exe" ] || "$top/scripts/build-windows.sh" "$top/build-windows" >/dev/null
work=$(mktemp -d /tmp/lumvera-idle-XXXXXX)
session=lumvera-idle-$$
sim_pid=
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all
"$top/scripts/wine-prefix.sh"
mkdir "$work/sim" "$work/run"
"$sim_exe" --dir "$work/sim" --port 2 --log "$work/sim/log" &
sim_pid=$!
for _ in $(seq 50); do [ -L "$work/sim/com2" ] && break; sleep 0.1; done
"$top/scripts/wine-prefix.sh" COM2="$(readlink -f "$work/sim/com2")"
cp "$exe" "$top/build-windows/HOMHELP.HLP" "$work/run/"
tmux new-session -d -s "$session" -x 100 -y 30 "cd '$work/run' && wine lumvera.exe; sleep 60"
wait_for() {
  for _ in $(seq 200); do
    tmux capture-pane -p -t "$session" | grep -qF "$1" && return 0
    sleep 0.1
  done
  echo "windows_idle.sh: the program never showed \"$1\"" >&2
  exit 1
}
wait_for "Tovább"
tmux send-keys -t "$session" Enter
wait_for "Adatok letöltve"
tmux send-keys -t "$session" Enter
sleep 1

# "PID TICKS" (utime + stime in clock ticks) of every process of this prefix's Wine by its
# name. Other Wine processes on the machine come and go meanwhile: one gone is skipped.
ticks() {
  local pid env stat
  for pid in $(pgrep -f "$1" || true); do
    env=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ") || continue
    grep -qx "WINEPREFIX=$WINEPREFIX" <<<"$env" || continue
    stat=$(sed 's/^.*) //' "/proc/$pid/stat" 2>/dev/null) || continue
    set -- "$1" $stat
    echo "$pid $((${12} + ${13}))"
  done
}
# The ticks used between two samples: a process in both counts its growth, one that
# came meanwhile all of its ticks, one that ended nothing (its last ticks are unknown).
used_between() {
  awk 'NR == FNR { before[$1] = $2; next } { total += $2 - ($1 in before ? before[$1] : 0) } END { print total + 0 }' \
    <(echo "$1") <(echo "$2")
}
hz=$(getconf CLK_TCK)
names=(lumvera.exe conhost.exe wineserver)
declare -A before
for n in "${names[@]}"; do before[$n]=$(ticks "$n"); done
sleep "$seconds"
echo "idle full-screen program under Wine, ${seconds} s:"
for n in "${names[@]}"; do
  used=$(used_between "${before[$n]}" "$(ticks "$n")")
  printf '  %-12s %6d ms CPU (%.2f%% of one core)\n' "$n" $((used * 1000 / hz)) \
    "$(echo "scale=4; $used * 100 / ($hz * $seconds)" | bc)"
done
