#!/usr/bin/env bash
# test-windows.sh [DIR]: the Windows pass. Builds the Windows programs and tests into DIR
# (build-windows/), runs the unit tests under Wine, makes the zip, and end to end in a
# fresh Wine prefix, from the zip unpacked into a fresh folder: every command against the
# simulator on a pty linked as the prefix's com5, network ports through ser2net (the same
# results and words as on Linux), the full-screen program in tmux on it as COM2, `serve`
# refused. Wine missing is an error, as any missing dependency is. The prefix's ports
# are set by scripts/wine-prefix.sh, never left to Wine (which gives COM1 to the
# machine's own first serial port, its console here).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-windows}
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
command -v wine >/dev/null || { echo "test-windows.sh: wine not found (scripts/install-deps.sh)" >&2; exit 1; }
[ -x "$top/build/tools/mikrogep-sim/mikrogep-sim" ] && [ -x "$top/build/src/app/lumvera" ] ||
  "$top/scripts/build.sh" "$top/build" >/dev/null
work=$(mktemp -d /tmp/lumvera-windows-XXXXXX)
sim_pid="" silent_pid=""
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null || true
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all
start=$(date +%s%N)
"$top/scripts/wine-prefix.sh"
echo "test-windows.sh: fresh Wine prefix in $(( ($(date +%s%N) - start) / 1000000 )) ms"

"$top/scripts/build-windows.sh" "$dir"
# Now and then Wine fails to start one of the many test programs started at once: the
# test fails at once, before it printed anything (seen once in some thirty passes, never
# again when run alone). A test is run a second time before it counts as failed; the
# same tests run without a second chance in every Linux build.
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" --repeat until-pass:2)
zip=$("$top/scripts/package-windows.sh" "$dir" | tail -1)
mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
program=$(echo "$work"/unzipped/lumvera-*-windows-x64)

# The simulator as COM2 and COM5; one that never answers as COM6.
mkdir "$work/sim" "$work/silent"
"$top/build/tools/mikrogep-sim/mikrogep-sim" --dir "$work/sim" --port 2 --log "$work/sim/log" &
sim_pid=$!
"$top/build/tools/mikrogep-sim/mikrogep-sim" --dir "$work/silent" --port 2 --fault silent --log "$work/silent/log" &
silent_pid=$!
for _ in $(seq 50); do [ -L "$work/sim/com2" ] && [ -L "$work/silent/com2" ] && break; sleep 0.1; done
pty=$(readlink -f "$work/sim/com2")
silent=$(readlink -f "$work/silent/com2")
"$top/scripts/wine-prefix.sh" COM2="$pty" COM5="$pty" COM6="$silent"
exe=$program/lumvera.exe
out=$(wine "$exe" read --port COM5 --json)
echo "$out" | grep -q '"day": {"from"' || { echo "read --port COM5 --json gave: $out" >&2; exit 1; }
# Wine has linked its ports anew for that run: still to /dev/null and the simulators.
for c in com1=/dev/null com2="$pty" com4=/dev/null com5="$pty" com6="$silent"; do
  [ "$(readlink "$WINEPREFIX/dosdevices/${c%%=*}")" = "${c#*=}" ] ||
    { echo "the prefix's ${c%%=*} leads to $(readlink "$WINEPREFIX/dosdevices/${c%%=*}")" >&2; exit 1; }
done
# A device that never answers and one that answers only noise (a speed it does not
# use): the same words and exit code as on Linux, within the receive bound.
for c in "COM6|$silent|" "COM5|$pty|--speed 9600"; do
  IFS='|' read -r port path options <<<"$c"
  set +e
  # shellcheck disable=SC2086 # options are words
  linux=$("$top/build/src/app/lumvera" read --port "$path" $options 2>&1)
  linux_rc=$?
  # shellcheck disable=SC2086
  timeout 30 wine "$exe" read --port "$port" $options >"$work/windows.out" 2>&1
  windows_rc=$?
  set -e
  windows=$(tr -d '\r' <"$work/windows.out")
  [ "$windows_rc" -eq "$linux_rc" ] && [ "$windows" = "$linux" ] ||
    { echo "read --port $port $options: exit $windows_rc, \"$windows\"; on Linux $linux_rc, \"$linux\"" >&2; exit 1; }
done
# A command's words in a console window (above, through pipes): the letters as written.
text=lumvera-windows-text-$$
tmux new-session -d -s "$text" -x 100 -y 12 "WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all wine '$exe' read --port COM5; sleep 30"
for _ in $(seq 100); do
  tmux capture-pane -p -t "$text" | grep -qF "Kikapcsolási hőmérséklet: 19.0 C°" && break
  sleep 0.1
done
shown=$(tmux capture-pane -p -t "$text")
tmux kill-session -t "$text"
grep -qF "Kikapcsolási hőmérséklet: 19.0 C°" <<<"$shown" || { echo "read in a console window showed: $shown" >&2; exit 1; }
# Every command on COM5, in a folder with a Hungarian name.
mkdir "$work/files-árvíztűrő"
(
  cd "$work/files-árvíztűrő"
  wine "$exe" save --port COM5 beállítás.dat >/dev/null
  [ -s beállítás.dat ] || { echo "save of beállítás.dat made: $(ls)" >&2; exit 1; }
  wine "$exe" show beállítás.dat | grep -q "22:00" || { echo "show of the saved file" >&2; exit 1; }
  wine "$exe" upload --port COM5 beállítás.dat >/dev/null
  wine "$exe" set-clock --port COM5 >/dev/null
)
bash "$top/tests/windows/network_port.sh" "$program" "$top/build"
bash "$top/tests/windows/full_screen.sh" "$program" "$work/sim"
set +e
wine "$dir/src/app/lumvera.exe" serve >/dev/null 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || { echo "serve on Windows: exit $rc, not 2" >&2; exit 1; }
echo "test-windows.sh: Windows pass ok"
