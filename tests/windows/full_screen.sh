#!/usr/bin/env bash
# full_screen.sh FOLDER SIM_DIR: the full-screen program of FOLDER (lumvera.exe and
# HOMHELP.HLP, as the zip has them) under Wine in tmux, started in another folder
# (WINEPREFIX set, its com2 the simulator's pty): the start-up read of the device on
# COM2, a zone edited and uploaded, a file saved and loaded back through a name typed as "C:\...", the help file
# found beside the program, then F10 and the two exit questions.
# Run by scripts/test-windows.sh.
set -euo pipefail
run=$1
sim=$2
session=lumvera-windows-$$
# On the prefix's C: drive, so that the file dialog shows and takes C:\ paths.
elsewhere=$(mktemp -d "$WINEPREFIX/drive_c/lumvera-XXXXXX")
folder='C:\'$(basename "$elsewhere")
cleanup() {
  tmux kill-session -t "$session" 2>/dev/null || true
  rm -rf "$elsewhere"
}
trap cleanup EXIT
tmux new-session -d -s "$session" -x 100 -y 30 \
  "cd '$elsewhere' && WINEPREFIX='$WINEPREFIX' WINEDEBUG=-all wine '$run/lumvera.exe'; echo \"exit code \$?\"; sleep 60"

screen() { tmux capture-pane -p -t "$session"; }
# wait_for TEXT [SECONDS]: until the pane shows TEXT.
wait_for() {
  for _ in $(seq $((${2:-20} * 10))); do
    screen | grep -qF "$1" && return 0
    sleep 0.1
  done
  echo "full_screen.sh: never showed \"$1\"; the screen:" >&2
  screen >&2
  return 1
}

wait_for "Tovább"              # the about box
tmux send-keys -t "$session" Enter
wait_for "Adatok letöltve"     # read from the device on COM2 at start
grep -q "rx 0A" "$sim/log"
tmux send-keys -t "$session" Enter
wait_for "F10 Kilépés"

# The day zone's switch-on 21.0 becomes 20.5 and is uploaded (its byte 0x51).
tmux send-keys -t "$session" F3
wait_for "Vezérlő panel"
tmux send-keys -t "$session" Enter
wait_for "1. időzóna"
tmux send-keys -t "$session" C-a Home
tmux send-keys -t "$session" -l " 20.5"
tmux send-keys -t "$session" Enter
wait_for "20.5 C°"
tmux send-keys -t "$session" Escape
sleep 0.5
tmux send-keys -t "$session" F6
wait_for "Pontos idö letöltése"
tmux send-keys -t "$session" v
wait_for "Beállítási adatok feltöltve"
grep -q "rx frame .. .. 06 30 22 00 51 56 4A 4E" "$sim/log" || { echo "full_screen.sh: no upload of 20.5 in the simulator's log" >&2; exit 1; }
tmux send-keys -t "$session" Enter
tmux send-keys -t "$session" Escape
sleep 0.5

# Saved into the working folder, then loaded back through the file dialog by a name
# typed as Windows users write it.
name=$(date +md%y%m%d.dat)
tmux send-keys -t "$session" F3
wait_for "Vezérlő panel"
tmux send-keys -t "$session" f
wait_for "File műveletek"
tmux send-keys -t "$session" Enter
wait_for "Adatok kimentve"
tmux send-keys -t "$session" Enter
[ -s "$elsewhere/$name" ] || { echo "full_screen.sh: $name not saved in the working folder" >&2; exit 1; }
tmux send-keys -t "$session" f
wait_for "File műveletek"
tmux send-keys -t "$session" o
wait_for "$folder\\*.DAT"        # the path line as Windows writes it
tmux send-keys -t "$session" C-a
tmux send-keys -t "$session" -l "$folder\\$name"
tmux send-keys -t "$session" Enter
for _ in $(seq 100); do
  screen | grep -qF "File megnyitás" || break
  sleep 0.1
done
if screen | grep -qE "File megnyitás|Nem adatfile|Invalid"; then
  echo "full_screen.sh: $folder\\$name not loaded; the screen:" >&2
  screen >&2
  exit 1
fi
tmux send-keys -t "$session" Escape
sleep 0.5
tmux send-keys -t "$session" F1
wait_for "általános súgó"      # HOMHELP.HLP beside the program, not in the working folder
tmux send-keys -t "$session" Escape
sleep 0.5
tmux send-keys -t "$session" F10
wait_for "Biztos benne"        # the first exit question
tmux send-keys -t "$session" Enter
wait_for "Adat kimentés"       # the second: save before leaving?
tmux send-keys -t "$session" Escape
wait_for "exit code 0" 10
echo "full_screen.sh: start-up read, a zone uploaded, a file saved and loaded by a C:\\ name, help beside the program, F10 and both exit questions under Wine"
