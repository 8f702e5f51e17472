#!/usr/bin/env bash
# The real program in tmux: start screen, about box, exit question, and the terminal
# settings as they were before once it has quit.
set -euo pipefail
build=$1 src=$2
. "$src/tests/e2e/lib/tmux.sh"
dir=$(mktemp -d)
trap 'e2e_stop; rm -rf "$dir"' EXIT
# No device here: com2 names nothing, so no real serial port is ever touched.
ln -s "$dir/no-such-device" "$dir/com2"

e2e_start "$dir" 80 25 bash -c "stty -g > stty.before; '$build/src/app/lumvera'; echo \$? > rc; stty -g > stty.part; mv stty.part stty.after"
e2e_wait_for "Tovább"
screen=$(e2e_screen)
grep -qF " Adatok  Mikrogep  Kilépés" <<<"$screen" || e2e_fail "menu bar"
grep -qF "   F1 Help │   F3 Adatok │   F6 Mikrogép │   F10 Kilépés │   " <<<"$screen" || e2e_fail "status line"
grep -qF "Lumvera" <<<"$screen" || e2e_fail "about box title"
grep -qF "▓▓▓▓" <<<"$screen" || e2e_fail "desktop fill"
# Desktop colour: blue on light grey.
e2e_screen -e | head -3 | grep -qF $'\e[34m' || e2e_fail "desktop colour"

e2e_keys Enter
e2e_wait_gone "Tovább"
# The start-up read finds no device and says why; then the panel with the defaults.
e2e_wait_for "A soros port nem használható:"
e2e_keys Enter
e2e_wait_gone "A soros port nem használható:"
screen=$(e2e_screen)
for row in "║      8:00  -  22:00     ║" "║        20.0 C°          ║" "║        22.0 C°          ║" \
           "║     22:00  -   8:00     ║" "║        18.0 C°          ║" "║        20.0 C°          ║"; do
  grep -qF "$row" <<<"$screen" || e2e_fail "panel row '$row'"
done
# The running clock: its last character in column 79, seconds ticking.
clock=$(e2e_screen | head -1)
[ "${#clock}" = 80 ] && [[ "${clock:79:1}" =~ [0-9] ]] || e2e_fail "clock not right-aligned: '$clock'"
e2e_wait_changed "$clock" 1 5

e2e_keys F10
e2e_wait_for "Biztos benne ?"
e2e_keys Escape
e2e_wait_gone "Biztos benne ?"

e2e_keys M-k
e2e_wait_for "Kilepes"
e2e_keys Enter
e2e_wait_for "Biztos benne ?"
e2e_keys Enter
e2e_wait_for "menteni ?"
e2e_keys Enter
e2e_wait_exit
for _ in $(seq 200); do [ -f "$dir/stty.after" ] && break; sleep 0.1; done
[ "$(cat "$dir/rc")" = 0 ] || e2e_fail "exit status $(cat "$dir/rc")"
cmp -s "$dir/stty.before" "$dir/stty.after" || e2e_fail "terminal settings not restored"
ls "$dir"/md*.dat >/dev/null 2>&1 && e2e_fail "a data file was written without being asked for"
echo "e2e startup_exit: ok"
