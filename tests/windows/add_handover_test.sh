#!/usr/bin/env bash
# The Windows program driven by keyboard: Alt+A opens 填加任务, a QQ number is
# typed, a Chinese WangWang account and remark pasted, Tab passes 保存并继续
# to reach 填加 and Space adds and closes the dialog: the record is the file's first line, in GB18030 with CR LF. A
# second start then hands over to the running copy and exits 0 instead of
# opening a second window, also when it reaches the folder by another drive.
# Usage (under an X server): add_handover_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: add_handover_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=add-handover
source "$(dirname "$0")/common.sh"

one_record_not_due
# A drive P: for the program's folder, made before the first start: Wine
# takes a volume's serial number from the drive letter that reaches a
# folder, so a drive made later would change the folder's identity.
ln -s "$app" "$WINEPREFIX/dosdevices/p:"

start_pellaro
main_window
add_by_keyboard
added() { [[ $(file_lines "$app/Data.txt" | head -n 1) == "$expected" ]]; }
wait_for 15 added || fail "the first line is not \"$expected\"; the file holds: $(file_lines "$app/Data.txt")"
[[ $(file_lines "$app/Data.txt" | sed -n 2p) == "$old" ]] || fail "the old record is not the second line"
check_file_shape "$app/Data.txt"
cp "$app/Data.txt" "$work/after-add.txt"

first=$pid
# The same folder by its own path, then through a drive letter of its own
# (as subst makes, or a mapped share): both second starts hand over.
for folder in "$app_win" 'P:\'; do
    wine "$app/pellaro.exe" --data-folder "$folder" >>"$work/second.log" 2>&1 &
    second=$!
    if ! wait_for 30 bash -c "! kill -0 $second 2>/dev/null"; then
        screenshot windows-second-start
        fail "the second start on $folder did not exit; windows: $(window_titles)"
    fi
    status=0
    wait "$second" || status=$?
    [[ $status -eq 0 ]] || fail "the second start on $folder exited with status $status, not 0"
    kill -0 "$first" 2>/dev/null || fail "the first copy ended"
    [[ $(count_windows '^Pellaro') -eq 1 ]] || fail "a second start on $folder opened a window: $(window_titles)"
    cmp -s "$app/Data.txt" "$work/after-add.txt" || fail "the second start on $folder changed the record file"
done
end_program
echo "PASS: a record added by keyboard is saved as GB18030 with CR LF; second starts by two paths hand over"
