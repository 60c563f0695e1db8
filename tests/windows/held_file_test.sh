#!/usr/bin/env bash
# Data.txt held open by another Windows program without delete sharing, as a
# spreadsheet does: a change cannot replace the file, so the save fails
# cleanly (the file untouched, no temporary left, the title marked unsaved);
# once the other program lets go, closing the window saves the change.
# Usage (under an X server): held_file_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: held_file_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=held-file
source "$(dirname "$0")/common.sh"

one_record_not_due

start_pellaro
main_window
cp "$app/Data.txt" "$work/before.txt"

cp "$hold" "$work/hold_file.exe"
wine "$work/hold_file.exe" "$app_win\\Data.txt" "$app_win\\held" "$app_win\\release" >"$work/hold.log" 2>&1 &
holder=$!
wait_for 30 test -e "$app/held" || fail "hold_file.exe did not take the file"

focus_window "$main"
xdotool key --clearmodifiers alt+a
wait_for 15 find_window '^填加任务$' || fail "Alt+A did not open \"填加任务\""
focus_window "$win" 20 10
sleep 0.5
xdotool type --delay 60 5550123
xdotool key Tab
xdotool type --delay 60 held_buyer
# The day choice, the remark, then the button.
xdotool key Tab Tab Tab space

wait_for 15 find_window '^Pellaro（有修改未保存）$' || fail "the title does not say that the change is unsaved"
# Wine draws a window's changes a moment later.
sleep 3
screenshot windows-held-file
cmp -s "$app/Data.txt" "$work/before.txt" || fail "the held file changed: $(file_lines "$app/Data.txt")"
leftovers=$(find "$app" -maxdepth 1 -name 'Data.txt?*' ! -name '*.bak' | head -n 3)
[[ -z $leftovers ]] || fail "a failed save left files behind: $leftovers"

touch "$app/release"
wait "$holder" || fail "hold_file.exe failed"
end_program
expected="$today|5550123|held_buyer|$due||"
[[ $(file_lines "$app/Data.txt" | head -n 1) == "$expected" ]] \
    || fail "closing did not save the kept change; the file holds: $(file_lines "$app/Data.txt")"
[[ $(file_lines "$app/Data.txt" | sed -n 2p) == "$old" ]] || fail "the old record was lost"
check_file_shape "$app/Data.txt"
echo "PASS: a held file kept its bytes, the change waited, and closing saved it once the file was free"
