#!/usr/bin/env bash
# The Windows program driven by keyboard: Alt+A opens 填加任务, a QQ number is
# typed, a Chinese WangWang account and remark pasted, Tab passes 保存并继续
# to reach 填加 and Space adds and closes the dialog: the record is the file's first line, in GB18030 with CR LF. A
# second start then hands over to the running copy and exits 0 instead of
# opening a second window.
# Usage (under an X server): add_handover_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: add_handover_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=add-handover
source "$(dirname "$0")/common.sh"

one_record_not_due

start_pellaro
main_window
xdotool key --clearmodifiers alt+a
if ! wait_for 15 find_window '^填加任务$'; then
    focus_window "$main"
    xdotool key --clearmodifiers alt+a
    wait_for 15 find_window '^填加任务$' || fail "Alt+A did not open \"填加任务\""
fi
dialog=$win
focus_window "$dialog" 20 10
sleep 0.5
paste() {
    printf '%s' "$1" | xclip -selection clipboard || fail "could not put text on the clipboard"
    sleep 0.3
    xdotool key --clearmodifiers ctrl+v
    sleep 0.3
}
xdotool type --delay 60 20261217
xdotool key Tab
paste 买家
xdotool type --delay 60 w1
# Past the day choice (7 days), which Tab reaches before the remark.
xdotool key Tab Tab
paste 周五前确认
screenshot windows-add-dialog
xdotool key Tab Tab space

expected="$today|20261217|买家w1|$due||周五前确认"
added() { [[ $(file_lines "$app/Data.txt" | head -n 1) == "$expected" ]]; }
wait_for 15 added || fail "the first line is not \"$expected\"; the file holds: $(file_lines "$app/Data.txt")"
[[ $(file_lines "$app/Data.txt" | sed -n 2p) == "$old" ]] || fail "the old record is not the second line"
check_file_shape "$app/Data.txt"
wait_for 15 bash -c "! xdotool search --onlyvisible --name '^填加任务$' >/dev/null 2>&1" \
    || fail "\"填加任务\" stayed open after 填加"
cp "$app/Data.txt" "$work/after-add.txt"

first=$pid
wine "$app/pellaro.exe" >"$work/second.log" 2>&1 &
second=$!
wait_for 30 bash -c "! kill -0 $second 2>/dev/null" || fail "the second start did not exit"
status=0
wait "$second" || status=$?
[[ $status -eq 0 ]] || fail "the second start exited with status $status, not 0"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"
[[ $(count_windows '^Pellaro') -eq 1 ]] || fail "a second main window opened"
cmp -s "$app/Data.txt" "$work/after-add.txt" || fail "the second start changed the record file"
end_program
echo "PASS: a record added by keyboard is saved as GB18030 with CR LF; a second start hands over"
