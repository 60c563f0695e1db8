#!/usr/bin/env bash
# The real program driven as a seller finds a buyer: Ctrl+F to the search box,
# type part of the buyer's account in the other case, Enter; right-click the
# one row shown, choose 标记为已操作 from the pop-up menu, and that record (not
# the row at the same place in the file) is marked in the file.
# Usage (under an X server, e.g. xvfb-run): search_mark_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: search_mark_test.sh <path to pellaro>}
name=search
source "$(dirname "$0")/common.sh"

# The one to find is the third: a mark on the first shown row of the whole
# list would reach another record.
three_records_not_due

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!

wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear within 20 s"
main=$win
xdotool windowfocus --sync "$main" || fail "could not focus the main window"
sleep 0.5

# The list has the focus at start; Ctrl+F takes it to the search box.
xdotool key ctrl+f
xdotool type --delay 40 "ZETA"
xdotool key Return
sleep 1

# The first row of the list: the client area (306 px high at the first-run
# size) is the bottom of the window, under the menu bar; its list starts 32 px
# down, and the first row lies under the column headers.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 60 $((HEIGHT - 306 + 66)) click 3
sleep 0.5
# The pop-up menu opens without an item chosen: Down takes the first one.
xdotool key Down Return

file_line() { sed -n "${1}p" "$work/Data.txt" | tr -d '\r' | iconv -f GB18030 -t UTF-8; }
marked() { [[ $(file_line 3) == "$placed|33333|zeta_shop|$later|OK|" ]]; }
if ! wait_for 10 marked; then
    echo "--- file now ---" >&2
    iconv -f GB18030 -t UTF-8 "$work/Data.txt" >&2 || true
    echo >&2
    fail "the record found by the search was not marked handled"
fi
[[ $(file_line 1) == "${lines[0]}" ]] || fail "the first record changed: $(file_line 1)"
[[ $(file_line 2) == "${lines[1]}" ]] || fail "the second record changed: $(file_line 2)"

end_program "$main"
echo "PASS: the one row the search showed was marked, in the file, and no other record; nothing leaked"
