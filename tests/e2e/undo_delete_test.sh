#!/usr/bin/env bash
# The real program: delete the middle record (pop-up menu, confirmed), then
# Ctrl+Z: the file holds it again, in its row, byte for byte as before.
# Usage (under an X server, e.g. xvfb-run): undo_delete_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: undo_delete_test.sh <path to pellaro>}
name=undo
source "$(dirname "$0")/common.sh"

three_records_not_due
original=$(md5sum <"$work/Data.txt")

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!

wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear within 20 s"
main=$win
xdotool windowfocus --sync "$main" || fail "could not focus the main window"
sleep 0.5

# Click the first row (under the column headers, see search_mark_test.sh),
# step down to the second and open the pop-up menu with the menu key.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 60 $((HEIGHT - 306 + 66)) click 1
sleep 0.3
xdotool key Down
sleep 0.3
xdotool key Menu
sleep 0.5
# 标记为已操作, 标记为未操作, 复制QQ, 复制旺旺, 删除记录: the fifth item.
xdotool key Down Down Down Down Down Return

wait_for 10 find_window '^提示$' || fail "the delete did not ask first"
xdotool windowfocus --sync "$win" && xdotool key Return

records() { iconv -f GB18030 -t UTF-8 "$work/Data.txt" | tr -d '\r' | grep -c '' || true; }
show_file() {
    echo "--- file now ---" >&2
    iconv -f GB18030 -t UTF-8 "$work/Data.txt" >&2 || true
    echo >&2
}
deleted() { [[ $(records) == 2 ]]; }
wait_for 10 deleted || { show_file; fail "the second record was not deleted"; }
iconv -f GB18030 -t UTF-8 "$work/Data.txt" | grep -q 22222 && { show_file; fail "another record was deleted"; }

xdotool windowfocus --sync "$main" || fail "could not focus the main window"
sleep 0.3
xdotool key ctrl+z
restored() { [[ $(md5sum <"$work/Data.txt") == "$original" ]]; }
wait_for 10 restored || { show_file; fail "Ctrl+Z did not put the record back in its row"; }

end_program "$main"
echo "PASS: a deleted record came back in its row with Ctrl+Z, in the file; nothing leaked"
