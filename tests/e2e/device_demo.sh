#!/usr/bin/env bash
# The README's run command in tmux against the simulator: the start-up read, a day-zone
# edit uploaded to the device, the clock set and read back, then quitting.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/tmux.sh"
scratch=$(mktemp -d)
trap 'e2e_stop; rm -rf "$scratch"' EXIT

e2e_start "$src" 80 25 env LUMVERA_SCRATCH="$scratch" "$src/scripts/run.sh"
e2e_wait_for "Tovább" 120
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_wait_gone "Adatok letöltve"
# The simulator's settings, nothing highlighted.
e2e_screen | grep -qF "║      6:30  -  22:00     ║" || e2e_fail "device settings not in the panel"
e2e_screen -e | grep -qF $'\e[45m' && e2e_fail "a value is highlighted after a read"

# F3, the day zone: switch-on 21.0 becomes 20.5.
e2e_keys F3
e2e_wait_for "Vezérlő panel"
e2e_keys Enter
e2e_wait_for "1. időzóna"
e2e_keys C-a Home
e2e_keys -l " 20.5"
e2e_keys Enter
e2e_wait_gone "1. időzóna"
e2e_wait_for "20.5 C°"
e2e_screen -e | grep -qF $'\e[45m' || e2e_fail "the edited value is not highlighted"
e2e_keys Escape
e2e_wait_gone "Vezérlő panel"

# F6, upload: the simulator's state holds the new switch-on byte 0x51.
e2e_keys F6
e2e_wait_for "Pontos idö letöltése"
e2e_keys v
e2e_wait_for "Beállítási adatok feltöltve"
grep -q "settings 06 30 22 00 51 56 4A 4E" "$scratch/simulator.state" ||
  e2e_fail "simulator state: $(cat "$scratch/simulator.state")"
e2e_keys Enter

# Set the clock (the focused first button), then read it back.
e2e_keys Enter
e2e_wait_for "Idő és dátum feltöltve"
e2e_keys Enter
e2e_keys o
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_wait_for "Pontos idő :"
e2e_keys Enter
e2e_keys Escape
e2e_wait_gone "Pontos idö letöltése"

e2e_keys F10
e2e_wait_for "Biztos benne ?"
e2e_keys Enter Enter
e2e_wait_exit
[ -e "$scratch/com2" ] && e2e_fail "the simulator's link is still there"
echo "e2e device_demo: ok"
