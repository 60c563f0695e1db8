#!/usr/bin/env bash
# A seller's round trip through a real spreadsheet program: LibreOffice
# (headless, a profile of its own) opens Pellaro's .xlsx export and both CSV
# exports and saves them again, the .xlsx as .xlsx and then as CSV, each CSV
# in its own encoding, once in English and once in a Chinese locale (where it
# writes dates as 26年12月1日 and drops a QQ's leading zero). Each result is
# imported into the list it came from: nothing is added, every row is named
# a copy, the record file stays as it was, and the cells of the .xlsx read
# back are the records' own.
# Usage: roundtrip_test.sh <path to pellaro> <folder of office_convert.py>
set -euo pipefail

exe=${1:?usage: roundtrip_test.sh <path to pellaro>}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"

# Records a spreadsheet is apt to change: a QQ with a leading zero, a long
# digit run in a remark, text that looks like a formula, a comma and quotes,
# characters beyond the basic plane, a time of day, a handled flag.
records=(
    '2026/12/1|0123456789|Shop_A|2026/12/8||订单号 1234567890123456789，要发顺丰'
    '2026/12/10 13:05:00||@x|2026/12/17|OK|=1+1'
    '2026/11/30|10002|李四|2026/12/7||a,"b" 𠀀😀'
    '2026/12/2|20003|-买家|2026/12/9||+86 138 0000 0000'
    '2026/1/5|300004|zeta_shop|2026/1/12|OK|	=tab first'
)
# Only an .xlsx keeps a remark of digits alone as it is; CSV opened in a
# spreadsheet turns it into a number (1.23456789012346E+18).
xlsx_only='2026/12/3|40005|数字备注|2026/12/10||1234567890123456789'

make_folder() { # folder, records...
    mkdir -p "$1"
    local folder=$1
    shift
    printf '%s\r\n' "$@" | head -c -2 | iconv -f UTF-8 -t GB18030 >"$folder/Data.txt"
}
make_folder "$work/csv" "${records[@]}"
make_folder "$work/xlsx" "${records[@]}" "$xlsx_only"
cp "$work/csv/Data.txt" "$work/csv.orig"
cp "$work/xlsx/Data.txt" "$work/xlsx.orig"

run --data-folder "$work/xlsx" --export-xlsx "$work/orders.xlsx"
[[ $status -eq 0 ]] || fail "--export-xlsx: $err"
run --data-folder "$work/csv" --export-csv "$work/orders-gb.csv"
[[ $status -eq 0 ]] || fail "--export-csv: $err"
run --data-folder "$work/csv" --export-csv "$work/orders-utf8.csv" --utf8
[[ $status -eq 0 ]] || fail "--export-csv --utf8: $err"


for locale in en_US.UTF-8 zh_CN.UTF-8; do
    out_dir="$work/$locale"
    mkdir -p "$out_dir"
    LC_ALL=$locale LANG=$locale timeout 600 /usr/bin/python3 "$here/office_convert.py" "$work/profile-$locale" 420 \
        "$work/orders.xlsx|||$out_dir/saved.xlsx|Calc MS Excel 2007 XML|" \
        "$out_dir/saved.xlsx|||$out_dir/from-xlsx.csv|$csv_filter|$utf8_options" \
        "$work/orders-gb.csv|$csv_filter|$gb_options|$out_dir/gb.csv|$csv_filter|$gb_options" \
        "$work/orders-utf8.csv|$csv_filter|$utf8_options|$out_dir/utf8.csv|$csv_filter|$utf8_options" \
        >"$work/office.log" 2>&1 || fail "LibreOffice in $locale: $(cat "$work/office.log")"

    # The .xlsx keeps every cell as the record has it: read back, the same text.
    /usr/bin/python3 - "$out_dir/from-xlsx.csv" "$work/xlsx/Data.txt" <<'PY' || fail "cells of the .xlsx changed in $locale"
import csv, sys
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    rows = list(csv.reader(f))[1:]
with open(sys.argv[2], encoding="gb18030", newline="") as f:
    records = [line.split("|") for line in f.read().split("\r\n")]
if rows != records:
    for got, want in zip(rows, records):
        if got != want:
            print("read back:", got, "\nrecord:   ", want, file=sys.stderr)
    sys.exit(1)
PY

    for saved in "xlsx:from-xlsx.csv" "csv:gb.csv" "csv:utf8.csv"; do
        folder=$work/${saved%%:*} file=$out_dir/${saved#*:}
        count=$(grep -c . "$work/${saved%%:*}.orig" || true)
        run --data-folder "$folder" --import-csv "$file"
        [[ $status -eq 0 ]] || fail "importing $locale/${saved#*:} exited with $status: $out $err"
        [[ $out == *"已导入 0 条记录。"* ]] || fail "importing $locale/${saved#*:} added records: $out"
        [[ $(grep -c '：重复' "$work/out") -eq $count ]] || fail "not every row of $locale/${saved#*:} is a copy: $out"
        cmp -s "$folder/Data.txt" "$work/${saved%%:*}.orig" || fail "importing $locale/${saved#*:} changed the record file"
    done
done
echo "PASS: roundtrip_test"
