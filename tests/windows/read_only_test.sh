#!/usr/bin/env bash
# Read-only places. A Data.txt marked read-only (attrib +r) cannot be
# replaced: an import and a change in the window fail saying it is read-only
# and how to clear the mark, the file untouched; once cleared, the retry
# saves the change. A copy whose own folder cannot be written (as under
# C:\Program Files) says so at the start, and writes nothing there.
# Usage (under an X server): read_only_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: read_only_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=read-only
source "$(dirname "$0")/common.sh"

one_record_not_due
wine attrib +r "$app_win\\Data.txt" >>"$work/attrib.log" 2>&1 || fail "attrib +r failed"
cp "$app/Data.txt" "$work/before.txt"

printf 'QQ,旺旺\r\n5550123,csv_buyer\r\n' | iconv -f UTF-8 -t GB18030 >"$WINEPREFIX/drive_c/in.csv"
status=0
wine "$app/pellaro.exe" --import-csv 'C:\in.csv' >"$work/import.out" 2>"$work/import.err" || status=$?
[[ $status -eq 1 ]] || fail "an import into a read-only Data.txt exited with $status, not 1"
for phrase in 只读 "attrib -r \"$app_win\\Data.txt\""; do
    grep -qF "$phrase" "$work/import.err" || fail "the import's error does not say \"$phrase\": $(cat "$work/import.err")"
done
cmp -s "$app/Data.txt" "$work/before.txt" || fail "the read-only file changed"

start_pellaro
main_window
add_by_keyboard
wait_for 15 find_window '^Pellaro（有修改未保存）$' || fail "the title does not say that the change is unsaved"
settled_screenshot windows-read-only-data
cmp -s "$app/Data.txt" "$work/before.txt" || fail "the read-only file changed"
wine attrib -r "$app_win\\Data.txt" >>"$work/attrib.log" 2>&1 || fail "attrib -r failed"
# The save is tried again every few seconds while it fails.
added() { [[ $(file_lines "$app/Data.txt" | head -n 1) == "$expected" ]]; }
wait_for 20 added || fail "the change was not saved once the mark was cleared: $(file_lines "$app/Data.txt")"
# Saved, the window loses its message and its title mark: wait until it
# has, before a click on it.
wait_for 15 find_window '^Pellaro$' || fail "the title still says unsaved after the save"
rm -f "$work/still-a.png"
wait_for 10 screen_still || true
end_program

# The program's folder made unwritable: for root, whom permissions do not
# stop, immutable.
rm -f "$app/.pellaro.lock"
ls -A "$app" >"$work/files-before"
if [[ $(id -u) -eq 0 ]]; then
    chattr +i "$app" || fail "could not make $app immutable"
    undo_unwritable() { chattr -i "$app"; }
else
    chmod a-w "$app"
    undo_unwritable() { chmod u+w "$app"; }
fi
start_pellaro
if ! wait_for 60 find_window '^Pellaro$'; then
    undo_unwritable
    fail "no window at a start in an unwritable folder"
fi
settled_screenshot windows-unwritable-folder
focus_window "$win" 20 40
xdotool key --clearmodifiers Return
exited() { ! kill -0 "$pid" 2>/dev/null; }
if ! wait_for 20 exited; then
    undo_unwritable
    screenshot windows-unwritable-not-closed
    fail "the start in an unwritable folder did not end after its message; windows: $(window_titles)"
fi
status=0
wait "$pid" || status=$?
pid=
undo_unwritable
[[ $status -eq 1 ]] || fail "the start in an unwritable folder exited with $status, not 1"
ls -A "$app" | cmp -s - "$work/files-before" || fail "the start wrote into its unwritable folder: $(ls -A "$app")"
echo "PASS: a read-only Data.txt is told as such and saved once cleared; an unwritable own folder is told at the start"
