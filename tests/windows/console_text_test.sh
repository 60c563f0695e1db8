#!/usr/bin/env bash
# Command-line text from the windowed pellaro.exe on a Windows whose code
# page is not Chinese (English, 1252): --help, a wrong command line and a
# command's error, through a pipe, are UTF-8 with their Chinese whole, where
# the ANSI code page gave "???".
# Usage (under an X server): console_text_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: console_text_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=console-text
source "$(dirname "$0")/common.sh"

# The command line as pellaro.exe prints it to a pipe, with an English code
# page; its status in $status. Wine reads the arguments in that locale too:
# they stay ASCII.
run_english() {
    status=0
    LANG=en_US.UTF-8 wine "$app/pellaro.exe" "$@" >"$work/out" 2>"$work/err" || status=$?
    tr -d '\r' <"$work/out" >"$work/out.txt"
    tr -d '\r' <"$work/err" >"$work/err.txt"
}
# stream; expected status; a Chinese phrase it must hold; the arguments.
cases=(
    "out;0;数据文件 Data.txt 所在的文件夹;--help"
    "err;2;多余的参数：extra;--data-folder C:\\x extra"
    "err;1;不是文件夹;--import-csv C:\\a.csv --data-folder C:\\windows\\win.ini"
)
for c in "${cases[@]}"; do
    IFS=';' read -r stream want phrase args <<<"$c"
    # shellcheck disable=SC2086 # the arguments split at spaces
    run_english $args
    [[ $status -eq $want ]] || fail "pellaro.exe $args exited with $status, not $want"
    text=$work/$stream.txt
    iconv -f UTF-8 -t UTF-8 "$text" >/dev/null 2>&1 || fail "pellaro.exe $args did not write UTF-8: $(od -c "$text" | head -n 3)"
    grep -qF "$phrase" "$text" || fail "pellaro.exe $args did not write \"$phrase\": $(cat "$text")"
    ! grep -q '??' "$text" || fail "pellaro.exe $args wrote \"??\": $(cat "$text")"
done
echo "PASS: help, a wrong command line and a command's error reach a pipe as UTF-8 on an English Windows"
