#!/usr/bin/env bash
# --export-csv and --import-csv of the real program, without a screen (no
# DISPLAY): the CSV written in GB18030 or UTF-8 with a byte-order mark, an
# export imported into an empty folder giving the same record file, a file
# that cannot be imported changing nothing, with a Chinese reason and exit
# status 1, and an import refused while a running copy holds the folder.
# Usage (under an X server for the running copy): csv_command_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: csv_command_test.sh <path to pellaro>}
name=csv-command
source "$(dirname "$0")/common.sh"

three_records_not_due
# A remark with a comma and quotes, and one a spreadsheet would run as a formula.
printf '\r\n%s\r\n%s' "$placed|44444|王五|$later|OK|要发顺丰,\"加急\"" "$placed|=1+1|@x|$later||-5" |
    iconv -f UTF-8 -t GB18030 >>"$work/Data.txt"
cp "$work/Data.txt" "$work/original.txt"

# Runs the copy without a screen; status in $status, output in $out and $err.
run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$work/pellaro" "$@" >"$work/out" 2>"$work/err" || status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
    check_sanitizers "$work/err" "pellaro $*"
}

run --data-folder "$work" --export-csv "$work/orders.csv"
[[ $status -eq 0 ]] || fail "--export-csv exited with $status: $err"
[[ $out == *"已导出 5 条记录"* ]] || fail "the export did not say what it wrote: $out"
expected=$(printf '%s\r\n' '记录日期,QQ,拍下旺旺,提醒时间,是否操作,备注' \
    "$placed,11111,aaa_buyer,$later,," "$placed,22222,李四,$later,,备注" "$placed,33333,zeta_shop,$later,," \
    "$placed,44444,王五,$later,OK,\"要发顺丰,\"\"加急\"\"\"" "$placed,'=1+1,'@x,$later,,'-5" | iconv -f UTF-8 -t GB18030 | od -An -tx1)
[[ $(od -An -tx1 "$work/orders.csv") == "$expected" ]] || fail "the CSV is not the records in GB18030: $(iconv -f GB18030 -t UTF-8 "$work/orders.csv")"
cmp -s "$work/Data.txt" "$work/original.txt" || fail "the export changed the record file"
[[ -z $(find "$work" -name '*.bak' -o -name '.pellaro.*') ]] || fail "the export left files in the data folder"

run --data-folder "$work" --export-csv "$work/orders-utf8.csv" --utf8
[[ $status -eq 0 ]] || fail "--export-csv --utf8 exited with $status: $err"
cmp -s <(printf '\xef\xbb\xbf'; iconv -f GB18030 -t UTF-8 "$work/orders.csv") "$work/orders-utf8.csv" ||
    fail "the UTF-8 export is not the same table with a byte-order mark"

# Into an empty folder, each file gives the record file it came from.
for csv in orders.csv orders-utf8.csv; do
    rm -rf "$work/new"
    run --data-folder "$work/new" --import-csv "$work/$csv"
    [[ $status -eq 0 ]] || fail "--import-csv $csv exited with $status: $err"
    [[ $out == *"已导入 5 条记录"* ]] || fail "the import of $csv did not say what it added: $out"
    cmp -s "$work/new/DATA.txt" "$work/original.txt" || fail "$csv imported is not the record file it came from"
done
# Again: every row is a copy now, nothing is added and the file stays.
cp "$work/new/DATA.txt" "$work/imported.txt"
run --data-folder "$work/new" --import-csv "$work/orders.csv"
[[ $status -eq 0 && $out == *"已导入 0 条记录。5 行与列表中已有的记录"*"第 2、3、4、5、6 行"* ]] ||
    fail "a second import: $status, $out $err"
cmp -s "$work/new/DATA.txt" "$work/imported.txt" || fail "importing copies changed the record file"

# What a spreadsheet saved: UTF-8 without a byte-order mark (Chinese in the
# header only), other date forms, a lost leading zero. Copies by value are
# left out; a row it cannot date and one without an account are refused,
# each named on its own line, and the status says so; the good row comes in.
printf '%s\n' 'QQ,旺旺,记录日期,备注' "033333,Zeta_Shop,$(date -d '-4 days' +%Y-%m-%d)," \
    ",only_ww,$(date -d '-4 days' +%-m/%-d/%Y),ww only" "66666,x,昨天," ",,," ",,2026/1/1,no account" \
    >"$work/saved.csv"
cp "$work/new/DATA.txt" "$work/before-saved.txt"
run --data-folder "$work/new" --import-csv "$work/saved.csv"
[[ $status -eq 1 ]] || fail "an import with refused rows exited with $status: $out"
expected_lines=$(printf '%s\n' "第 2 行：重复（列表中已有）" "第 4 行：日期读不懂：昨天" "第 6 行：没有QQ也没有旺旺")
[[ $(grep '^第 ' "$work/out") == "$expected_lines" ]] || fail "the rows left out were not listed one a line: $out"
[[ $out == *"已导入 1 条记录。"* && $err == *"有 2 行没有导入"* ]] || fail "the import did not sum up: $out / $err"
iconv -f GB18030 -t UTF-8 "$work/new/DATA.txt" | head -1 | grep -q "|only_ww|.*|ww only"$'\r'"\?$" ||
    fail "the WangWang-only row of a UTF-8 file did not come in: $(iconv -f GB18030 -t UTF-8 "$work/new/DATA.txt" | head -1)"

# A quote never closed: nothing at all comes in, the line is named.
printf 'QQ,旺旺,备注\r\n77777,a,"no end\r\n88888,b,\r\n' >"$work/open-quote.csv"
cp "$work/new/DATA.txt" "$work/before-quote.txt"
run --data-folder "$work/new" --import-csv "$work/open-quote.csv"
[[ $status -eq 1 && $err == *"第 2 行的引号没有配对"* ]] || fail "an open quote: $status, $err"
cmp -s "$work/new/DATA.txt" "$work/before-quote.txt" || fail "a file with an open quote changed the record file"

# The .xlsx export, without a window.
run --data-folder "$work" --export-xlsx "$work/orders.xlsx"
[[ $status -eq 0 && $out == *"已导出 5 条记录"* ]] || fail "--export-xlsx: $status, $out $err"
[[ $(head -c 4 "$work/orders.xlsx" | od -An -tx1) == " 50 4b 03 04" ]] || fail "--export-xlsx wrote no .xlsx file"

# Files that cannot be imported: nothing changes, stderr says why.
printf 'A,B\r\n1,2\r\n' >"$work/unnamed.csv"
: >"$work/empty.csv"
for bad in "unnamed.csv:认不出QQ列或旺旺列" "empty.csv:这个文件是空的" "missing.csv:无法打开" "pellaro:不是文本表格"; do
    file=${bad%%:*} says=${bad#*:}
    run --data-folder "$work" --import-csv "$work/$file"
    [[ $status -eq 1 ]] || fail "importing $file exited with $status, not 1"
    [[ $err == *"$says"* ]] || fail "importing $file did not say \"$says\": $err"
    cmp -s "$work/Data.txt" "$work/original.txt" || fail "importing $file changed the record file"
done
[[ -z $(find "$work" -maxdepth 1 -name '*.bak') ]] || fail "a refused import made a backup"

# A running copy holds the folder: the import is refused, the export is not.
"$work/pellaro" --data-folder "$work" >"$log" 2>&1 &
pid=$!
wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear"
run --data-folder "$work" --import-csv "$work/new/DATA.txt"
[[ $status -eq 1 && $err == *"正在使用这个数据文件夹"* ]] || fail "an import beside a running copy: $status, $err"
run --data-folder "$work" --export-csv "$work/while-running.csv"
[[ $status -eq 0 ]] || fail "an export beside a running copy exited with $status: $err"
cmp -s "$work/Data.txt" "$work/original.txt" || fail "the record file changed under the running copy"
end_program "$win"
echo "PASS: csv_command_test"
