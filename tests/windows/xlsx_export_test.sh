#!/usr/bin/env bash
# The Windows program's --export-xlsx into a Chinese-named folder, with the
# temporary folder (where libxlsxwriter makes the workbook) under a Chinese
# name too: the sheet holds every record, QQ numbers as text (a leading zero
# and a long number whole), Chinese accounts and remarks, and a remark that
# looks like a formula as text.
# Usage (under an X server): xlsx_export_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: xlsx_export_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=xlsx-export
source "$(dirname "$0")/common.sh"
command -v unzip >/dev/null || fail "unzip is missing (scripts/setup.sh test installs it)"

printf '%s\r\n%s\r\n%s' "2026/12/1|0123456789|张三的店|2026/12/8||要发顺丰" \
    "2026/12/2|12345678901234567890|李四|2099/1/1|OK|=1+1" "2026/12/3||only_ww|2026/12/9||" |
    iconv -f UTF-8 -t GB18030 >"$app/Data.txt"

# A user whose temporary folder has a Chinese name (a Chinese user name does that).
mkdir -p "$WINEPREFIX/drive_c/临时文件夹" "$WINEPREFIX/drive_c/导出"
for v in TEMP TMP; do
    wine reg add 'HKCU\Environment' /v $v /t REG_SZ /d 'C:\临时文件夹' /f >>"$work/wineboot.log" 2>&1 ||
        fail "could not set $v"
done

status=0
wine "$app/pellaro.exe" --export-xlsx 'C:\导出\订单.xlsx' >>"$work/pellaro.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "--export-xlsx exited with $status"
xlsx=$WINEPREFIX/drive_c/导出/订单.xlsx
[[ -f $xlsx ]] || fail "no workbook at C:\\导出\\订单.xlsx"

sheet=$(unzip -p "$xlsx" xl/worksheets/sheet1.xml) || fail "the workbook has no first sheet"
# Written row by row, the sheet may hold its strings inline, with no table.
strings=$(unzip -p "$xlsx" xl/sharedStrings.xml 2>/dev/null || true)
# The text of cell $1 (e.g. B2): a shared string's, or an inline one's.
cell() {
    python3 - "$1" "$sheet" "$strings" <<'EOF'
import re, sys, xml.etree.ElementTree as ET
ref, sheet, strings = sys.argv[1:]
ns = {'m': 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'}
shared = [''.join(t.text or '' for t in si.iter('{%s}t' % ns['m']))
          for si in ET.fromstring(strings).findall('m:si', ns)] if strings else []
for c in ET.fromstring(sheet).iter('{%s}c' % ns['m']):
    if c.get('r') != ref:
        continue
    if c.find('m:f', ns) is not None:
        print('FORMULA'); break
    v = c.find('m:v', ns)
    if c.get('t') == 's':
        print('text:' + shared[int(v.text)])
    elif c.get('t') == 'inlineStr':
        print('text:' + ''.join(t.text or '' for t in c.iter('{%s}t' % ns['m'])))
    else:
        print('number:' + (v.text if v is not None else ''))
    break
EOF
}
# Row 1 is the header; the records follow in the file's order. Columns:
# 记录日期, QQ, 旺旺, 提醒时间, 是否操作, 备注.
expect() {
    local got
    got=$(cell "$1")
    [[ $got == "$2" ]] || fail "cell $1 holds \"$got\", not \"$2\""
}
expect B1 'text:QQ'
expect B2 'text:0123456789'
expect C2 'text:张三的店'
expect F2 'text:要发顺丰'
expect B3 'text:12345678901234567890'
expect E3 'text:OK'
expect F3 'text:=1+1'
expect C4 'text:only_ww'
[[ $(cell A5) == '' ]] || fail "the sheet has a row after the last record: $(cell A5)"
echo "PASS: --export-xlsx of the Windows program writes every record, QQ as text, through a Chinese temporary folder"
