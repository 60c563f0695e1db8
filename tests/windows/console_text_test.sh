#!/usr/bin/env bash
# Command-line text from the windowed pellaro.exe on a Windows whose code
# page is not Chinese (English: 1252): --help, a wrong command line and a
# command's error, through a pipe, are UTF-8 with their Chinese whole, and
# --help on a console (a terminal, which Wine makes the program's console)
# shows its Chinese, where the code page gave "???".
# Usage (under an X server): console_text_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: console_text_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=console-text
source "$(dirname "$0")/common.sh"

# The code pages of an English Windows; the terminal stays UTF-8.
for cp in ACP=1252 OEMCP=437; do
    wine reg add 'HKLM\System\CurrentControlSet\Control\Nls\CodePage' /v "${cp%=*}" /d "${cp#*=}" /f \
        >>"$work/reg.log" 2>&1 || fail "could not set the code page"
done

# stream; expected status; a Chinese phrase it must hold; the arguments.
cases=(
    "out;0;数据文件 Data.txt 所在的文件夹;--help"
    "err;2;多余的参数：多余;--data-folder C:\\x 多余"
    "err;1;不是文件夹;--import-csv C:\\a.csv --data-folder C:\\windows\\win.ini"
)
for c in "${cases[@]}"; do
    IFS=';' read -r stream want phrase args <<<"$c"
    status=0
    # shellcheck disable=SC2086 # the arguments split at spaces
    wine "$app/pellaro.exe" $args >"$work/out" 2>"$work/err" || status=$?
    [[ $status -eq $want ]] || fail "pellaro.exe $args exited with $status, not $want"
    text=$work/$stream.txt
    tr -d '\r' <"$work/$stream" >"$text"
    iconv -f UTF-8 -t UTF-8 "$text" >/dev/null 2>&1 || fail "pellaro.exe $args did not write UTF-8: $(od -c "$text" | head -n 3)"
    grep -qF "$phrase" "$text" || fail "pellaro.exe $args did not write \"$phrase\": $(cat "$text")"
    ! grep -q '??' "$text" || fail "pellaro.exe $args wrote \"??\": $(cat "$text")"
done

# On a terminal: script(1) gives it one. Wine draws its console there with
# escape sequences, which go.
timeout 60 script -qc "wine '$app/pellaro.exe' --help" /dev/null | sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' >"$work/console.txt" \
    || fail "--help on a terminal failed: $(cat "$work/console.txt")"
for phrase in 用法： 数据文件 显示版本号; do
    grep -qF "$phrase" "$work/console.txt" || fail "--help on a console did not show \"$phrase\": $(head -n 3 "$work/console.txt")"
done
echo "PASS: help and messages reach a pipe as UTF-8 and a console as Unicode on an English Windows"
