#!/usr/bin/env bash
# The real program in tmux against the simulator: save and load a data file through
# the file dialog, context help with a cross reference, and a new serial speed that
# the next read uses.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/with_sim.sh"
cp "$build/HOMHELP.HLP" "$dir/"
start_sim "$dir" --baud 1200

e2e_start "$dir" 80 25 "$build/src/app/lumvera"
e2e_wait_for "Tovább"
e2e_keys Enter
e2e_wait_for "Adatok letöltve"
e2e_keys Enter
e2e_wait_gone "Adatok letöltve"

# Save: F3, "File kezelés", Enter saves today's file.
name=$(date +md%y%m%d.dat)
e2e_keys F3
e2e_wait_for "Vezérlő panel"
e2e_keys f
e2e_wait_for "File műveletek"
e2e_keys Enter
e2e_wait_for "Adatok kimentve"
e2e_keys Enter

  [ "$(od -An -tx1 "$dir/$name" | tr -d ' \n')" = "475154570630220052564a4e" ] ||
  e2e_fail "saved file: $(od -An -tx1 "$dir/$name")"

# Load it back through the file dialog, by typing its name.
e2e_keys f
e2e_wait_for "File műveletek"
e2e_keys o
e2e_wait_for "File megnyitás"
e2e_screen | grep -qiF "$name" || e2e_fail "the file dialog does not list $name"
e2e_keys C-a
e2e_keys -l "$name"
e2e_keys Enter
e2e_wait_gone "File megnyitás"
e2e_screen | grep -qF "Nem adatfile" && e2e_fail "the saved file was refused"
e2e_keys Escape
e2e_wait_gone "Vezérlő panel"

# Help: F1, Tab to a reference, Enter follows it, Esc closes.
e2e_keys F1
e2e_wait_for "Lumvera - általános súgó"
e2e_keys Tab Enter
# Following a reference leaves the general topic.
e2e_wait_gone "Lumvera - általános súgó"
e2e_keys Escape
e2e_wait_gone "═ Help ═"

# Serial configuration: 9600 baud; the next read works against a device at 9600.
e2e_keys F6
e2e_wait_for "Pontos idö letöltése"
e2e_keys Tab Tab Tab Tab Tab Enter
e2e_wait_for "Konfiguráció"
e2e_keys BTab Down Down Down Enter
e2e_wait_gone "Konfiguráció"
[ "$(od -An -tx1 "$dir/hom.cfg" | tr -d ' \n')" = "040103" ] || e2e_fail "hom.cfg: $(od -An -tx1 "$dir/hom.cfg")"
start_sim "$dir" --baud 9600
e2e_keys k
e2e_wait_for "Adatok letöltve"
e2e_keys Enter Escape
e2e_keys F10
e2e_wait_for "Biztos benne ?"
e2e_keys Enter Enter
e2e_wait_exit
echo "e2e files_help_config: ok"
