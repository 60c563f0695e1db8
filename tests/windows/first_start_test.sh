#!/usr/bin/env bash
# The Windows zip's first start on an empty folder: the main window opens,
# and the record file's folder is the one beside pellaro.exe (a portable
# copy). Then --data-folder with a Windows path (drive letter, backslashes, a
# Chinese folder name): the record due in that folder is listed, and the
# title names the folder.
# Usage (under an X server): first_start_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: first_start_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=first-start
source "$(dirname "$0")/common.sh"

start_pellaro
main_window
[[ -e $app/.pellaro.lock ]] || fail "the running program holds no lock beside pellaro.exe: the data folder is elsewhere"
find_window '^检查结果$' && fail "an empty folder has nothing due, yet the results window opened"
screenshot windows-first-start
end_program
[[ -e $app/.pellaro.lock ]] && fail "the lock stayed after the program ended"
[[ ! -s $app/Data.txt ]] || fail "a first start with no records wrote records: $(file_lines "$app/Data.txt")"

folder_unix=$WINEPREFIX/drive_c/店铺数据/二号店
mkdir -p "$folder_unix"
today=$(date +%Y/%-m/%-d)
printf '%s' "2026/1/5|13579|别处的买家|$today||" | iconv -f UTF-8 -t GB18030 >"$folder_unix/Data.txt"
cp "$folder_unix/Data.txt" "$work/expected.txt"
start_pellaro --data-folder 'C:\店铺数据\二号店'
wait_for 60 find_window '^检查结果$' || fail "the record due in C:\\店铺数据\\二号店 was not listed"
main_window
title=$(xdotool getwindowname "$main")
[[ $title == 'Pellaro - C:\店铺数据\二号店' ]] || fail "the title does not name the folder: \"$title\""
[[ -e $folder_unix/.pellaro.lock ]] || fail "the program did not take the folder named by --data-folder"
end_program
cmp -s "$folder_unix/Data.txt" "$work/expected.txt" || fail "the start-up check changed the file: $(file_lines "$folder_unix/Data.txt")"
[[ ! -e $app/Data.txt || ! -s $app/Data.txt ]] || fail "records were written beside pellaro.exe instead"
echo "PASS: a portable first start keeps its records beside pellaro.exe; --data-folder takes a Chinese Windows path"
