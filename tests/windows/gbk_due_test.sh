#!/usr/bin/env bash
# The Windows program on a GBK record file, some of whose characters have "|"
# as their second byte: the start-up check lists today's due record in
# 检查结果 and writes nothing; marking it there (a click on its row, its pop-up
# menu's 标记为已操作) saves exactly that change: GB18030, CR LF, five separators,
# every other byte as it was.
# Usage (under an X server): gbk_due_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: gbk_due_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=gbk-due
source "$(dirname "$0")/common.sh"

today=$(date +%Y/%-m/%-d)
later=$(date -d '+3 days' +%Y/%-m/%-d)
placed=$(date -d '-7 days' +%Y/%-m/%-d)
lines=("$placed|123456|億東瑋|$today||縷纜 觸詜"
    "$placed|7654321|店铺旺旺|$today|OK|"
    "$placed|888|买家小王|$later||备注：加急")
printf '%s\r\n%s\r\n%s' "${lines[@]}" | iconv -f UTF-8 -t GBK >"$app/Data.txt"
bars=$(tr -cd '|' <"$app/Data.txt" | wc -c)
((bars > 15)) || fail "test set-up: no GBK trail byte is \"|\" ($bars separators in all)"
cp "$app/Data.txt" "$work/before.txt"

start_pellaro
wait_for 60 find_window '^检查结果$' || fail "the results window \"检查结果\" did not appear"
results=$win
main_window
sleep 1
screenshot windows-gbk-due
cmp -s "$app/Data.txt" "$work/before.txt" || fail "the start-up check rewrote an unchanged file"

# Wine takes the keyboard to a window on a click: click the first row, then
# open its pop-up menu and take the first item.
eval "$(xdotool getwindowgeometry --shell "$results")"
xdotool mousemove $((X + 100)) $((Y + 37)) click 1
sleep 0.5
xdotool click 3
sleep 0.8
xdotool key Down Return
expected=("$placed|123456|億東瑋|$today|OK|縷纜 觸詜" "${lines[1]}" "${lines[2]}")
marked() { [[ $(file_lines "$app/Data.txt") == "$(printf '%s\n' "${expected[@]}" | head -c -1)" ]]; }
wait_for 15 marked || fail "the due record was not marked handled from 检查结果; the file holds: $(file_lines "$app/Data.txt")"
check_file_shape "$app/Data.txt"
printf '%s\r\n%s\r\n%s' "${expected[@]}" | iconv -f UTF-8 -t GBK >"$work/expected.txt"
cmp -s "$app/Data.txt" "$work/expected.txt" || fail "the saved bytes differ from the GBK file with the mark"
screenshot windows-gbk-marked
end_program
echo "PASS: the GBK record due today was listed, marked from 检查结果 and saved byte for byte"
