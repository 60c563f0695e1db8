#!/usr/bin/env bash
# --data-folder: the program reads and saves the record file in the folder
# named, makes a folder that is missing, and leaves nothing beside itself; a
# file in the folder's place is refused with a message and status 1.
# Usage (under an X server, e.g. xvfb-run): data_folder_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: data_folder_test.sh <path to pellaro>}
name=data-folder
source "$(dirname "$0")/common.sh"

refused=
trap 'cleanup; [[ -n $refused ]] && kill "$refused" 2>/dev/null; true' EXIT

mkdir "$work/program" "$work/records"
cp "$exe" "$work/program/pellaro"
today=$(date +%Y/%-m/%-d)
# Due today, and a line break after it that the start-up check's save drops.
printf '%s\r\n' "2026/1/5|13579|elsewhere|$today||" >"$work/records/Data.txt"
printf '%s' "2026/1/5|13579|elsewhere|$today||" >"$work/expected.txt"

(cd "$work" && exec "$work/program/pellaro" --data-folder records) >"$log" 2>&1 &
pid=$!
wait_for 20 find_window '^检查结果$' || fail "the record due in the folder named was not shown"
# The title names the folder, which is not the one beside the program.
wait_for 20 find_window "^Pellaro - $work/records\$" || fail "no main window titled with its folder: $(xdotool search --onlyvisible --name Pellaro getwindowname %@ 2>/dev/null)"
saved() { cmp -s "$work/records/Data.txt" "$work/expected.txt"; }
wait_for 10 saved || fail "the record file in the folder named was not saved"
[[ -z $(ls -A "$work/program" | grep -v '^pellaro$') ]] || fail "files appeared beside the program: $(ls -A "$work/program")"
end_program "$win"

# A folder that is not there yet is made, and the program runs in it.
"$work/program/pellaro" --data-folder "$work/new/订单" >"$log" 2>&1 &
pid=$!
wait_for 20 find_window '^Pellaro - ' || fail "the main window did not appear for a new folder"
[[ -f $work/new/订单/.pellaro.lock ]] || fail "the new data folder was not made or not used"
end_program "$win"

# A file where the folder should be: a message, status 1, the file untouched.
printf 'not a folder' >"$work/plain"
"$work/program/pellaro" --data-folder "$work/plain" >"$work/refused.log" 2>&1 &
refused=$!
expect_refused_start "$refused" "$work/refused.log" "the start on a file"
refused=
[[ $(cat "$work/plain") == 'not a folder' ]] || fail "the file in the folder's place changed"
echo "PASS: --data-folder reads and saves there, makes a missing folder, refuses a file"
