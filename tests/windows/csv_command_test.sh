#!/usr/bin/env bash
# The Windows program's --export-csv and --import-csv, with Windows paths:
# a GBK record file (a character whose second byte is "|", a remark with a
# comma) out to a CSV in GB18030 and back into an empty folder as the same
# file; an export into a missing folder and a CSV naming no QQ or WangWang
# column refused with status 1.
# Usage (under an X server): csv_command_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: csv_command_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=csv-command
source "$(dirname "$0")/common.sh"

# Runs pellaro.exe to its end; its exit status in $status.
run_pellaro() {
    status=0
    wine "$app/pellaro.exe" "$@" >>"$work/pellaro.log" 2>&1 || status=$?
}

# 丨 is 0xD8 0x7C in GBK: its second byte is "|".
printf '%s\r\n%s' "2026/12/1|24680|丨号店|2026/12/8||要发顺丰,谢谢" "2026/12/2|13579|李四|2099/1/1|OK|" |
    iconv -f UTF-8 -t GB18030 >"$app/Data.txt"
cp "$app/Data.txt" "$work/original.txt"

run_pellaro --export-csv 'C:\没有的文件夹\订单.csv'
[[ $status -eq 1 ]] || fail "an export into a folder that does not exist exited with $status, not 1"

mkdir -p "$WINEPREFIX/drive_c/导出"
run_pellaro --export-csv 'C:\导出\订单.csv'
[[ $status -eq 0 ]] || fail "--export-csv exited with $status"
csv=$WINEPREFIX/drive_c/导出/订单.csv
[[ -f $csv ]] || fail "no CSV at C:\\导出\\订单.csv"
expected=$(printf '%s\r\n' '记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注' '2026/12/1,24680,丨号店,2026/12/8,,"要发顺丰,谢谢"' \
    '2026/12/2,13579,李四,2099/1/1,OK,' | iconv -f UTF-8 -t GB18030 | od -An -tx1)
[[ $(od -An -tx1 "$csv") == "$expected" ]] || fail "the CSV is not the records in GB18030: $(iconv -f GB18030 -t UTF-8 "$csv")"
cmp -s "$app/Data.txt" "$work/original.txt" || fail "the export changed the record file"

run_pellaro --data-folder 'C:\新店' --import-csv 'C:\导出\订单.csv'
[[ $status -eq 0 ]] || fail "--import-csv exited with $status"
cmp -s "$WINEPREFIX/drive_c/新店/DATA.txt" "$work/original.txt" ||
    fail "the import is not the record file exported: $(file_lines "$WINEPREFIX/drive_c/新店/DATA.txt")"

printf 'A,B\r\n1,2\r\n' >"$WINEPREFIX/drive_c/导出/unnamed.csv"
run_pellaro --import-csv 'C:\导出\unnamed.csv'
[[ $status -eq 1 ]] || fail "an import naming no QQ or WangWang column exited with $status, not 1"
cmp -s "$app/Data.txt" "$work/original.txt" || fail "a refused import changed the record file"
echo "PASS: --export-csv and --import-csv of the Windows program move the records out and back unchanged"
