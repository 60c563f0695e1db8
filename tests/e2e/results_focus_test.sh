#!/usr/bin/env bash
# The real program under a window manager (Openbox, which gives the keyboard
# to each new window as desktops do): with two records due, the seller closes
# 检查结果 with Escape and marks a record in the main list. The results window
# stays closed and the main window keeps the keyboard. A click on the status
# line brings 检查结果 back, and with the keyboard, since it was asked for.
# Usage (under an X server, e.g. xvfb-run): results_focus_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: results_focus_test.sh <path to pellaro>}
name=focus
source "$(dirname "$0")/common.sh"

source "$(dirname "$0")/openbox.sh"

today=$(date +%Y/%-m/%-d)
later=$(date -d '+3 days' +%Y/%-m/%-d)
placed=$(date -d '-7 days' +%Y/%-m/%-d)
cp "$exe" "$work/pellaro"
printf '%s\r\n%s\r\n%s' "$placed|11111|aaa|$today||" "$placed|22222|bbb|$today||" "$placed|33333|ccc|$later||" \
    | iconv -f UTF-8 -t GB18030 >"$work/Data.txt"

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!

results_shown() { xdotool search --onlyvisible --name '^检查结果$' >/dev/null 2>&1; }
wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear within 20 s"
main=$win
wait_for 20 results_shown || fail "the results window did not come up at the start"
active_is() { [[ $(xdotool getactivewindow 2>/dev/null) == "$1" ]]; }

# Escape in 检查结果 closes it.
find_window '^检查结果$'
xdotool windowactivate --sync "$win" || fail "could not activate the results window"
wait_for 5 active_is "$win" || fail "the results window did not take the keyboard when activated"
xdotool key Escape
closed() { ! results_shown; }
wait_for 5 closed || fail "Escape did not close the results window"

# Mark the second row from the keyboard: click the first row (see
# search_mark_test.sh), Down, the menu key, 标记为已操作.
xdotool windowactivate --sync "$main" || fail "could not activate the main window"
wait_for 5 active_is "$main" || fail "the main window did not take the keyboard"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 60 $((HEIGHT - 306 + 66)) click 1
sleep 0.3
xdotool key Down
sleep 0.3
xdotool key Menu
sleep 0.5
xdotool key Down Return
marked() { iconv -f GB18030 -t UTF-8 "$work/Data.txt" | tr -d '\r' | grep -q "^$placed|22222|bbb|$today|OK|$"; }
wait_for 10 marked || fail "the second record was not marked"

sleep 1
results_shown && fail "the results window came back after a mark"
active_is "$main" || fail "the main window lost the keyboard after a mark (active: $(xdotool getactivewindow))"

# Asked for on the status line (left in the band above the list), it comes
# back and takes the keyboard.
xdotool mousemove --window "$main" 40 $((HEIGHT - 306 + 16)) click 1
wait_for 10 results_shown || fail "a click on the status line did not bring the results window"
find_window '^检查结果$'
wait_for 5 active_is "$win" || fail "the results window asked for did not take the keyboard"

end_program "$main"
echo "PASS: a closed results window stayed closed after a mark and the main window kept the keyboard;" \
    "asked for, it came back with the keyboard; nothing leaked"
