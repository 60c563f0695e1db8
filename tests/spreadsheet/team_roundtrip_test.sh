#!/usr/bin/env bash
# The round trip through a real spreadsheet for a team's list: the records
# go into a throw-away PostgreSQL (with_postgres.sh), come out as .xlsx and
# as CSV in both encodings, LibreOffice in a Chinese locale saves them
# again, and importing the results into the team's list adds nothing and
# changes no record. Then a
# record someone deleted stays deleted: the next import names its row
# 已被删除 and leaves it out.
# Usage (under team/with_postgres.sh): team_roundtrip_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: team_roundtrip_test.sh <path to pellaro>}
here=$(cd "$(dirname "$0")" && pwd)
db=${PELLARO_TEST_TCP_DATABASE:?run under tests/team/with_postgres.sh}
source "$here/common.sh"
extra_args=(--data-folder "$work/own" --database "$db")

# A QQ with a leading zero, a long digit run, formula-looking text, a comma
# and quotes, characters beyond the basic plane, a handled flag.
records=(
    '2026/12/1|0123456789|Shop_A|2026/12/8||订单号 1234567890123456789，要发顺丰'
    '2026/12/10 13:05:00||@x|2026/12/17|OK|=1+1'
    '2026/11/30|10002|李四|2026/12/7||a,"b" 𠀀😀'
    '2026/12/2|20003|-买家|2026/12/9||+86 138 0000 0000'
)
printf '%s\r\n' "${records[@]}" | head -c -2 | iconv -f UTF-8 -t GB18030 >"$work/Data.txt"
run --import "$work/Data.txt"
[[ $status -eq 0 ]] || fail "--import: $out $err"
run --export "$work/before.txt"
[[ $status -eq 0 ]] || fail "--export: $err"

run --export-xlsx "$work/orders.xlsx"
[[ $status -eq 0 ]] || fail "--export-xlsx: $err"
run --export-csv "$work/orders-gb.csv"
[[ $status -eq 0 ]] || fail "--export-csv: $err"
run --export-csv "$work/orders-utf8.csv" --utf8
[[ $status -eq 0 ]] || fail "--export-csv --utf8: $err"

locale=zh_CN.UTF-8
LC_ALL=$locale LANG=$locale timeout 600 /usr/bin/python3 "$here/office_convert.py" "$work/profile" 420 \
    "$work/orders.xlsx|||$work/saved.xlsx|Calc MS Excel 2007 XML|" \
    "$work/saved.xlsx|||$work/from-xlsx.csv|$csv_filter|$utf8_options" \
    "$work/orders-gb.csv|$csv_filter|$gb_options|$work/gb.csv|$csv_filter|$gb_options" \
    "$work/orders-utf8.csv|$csv_filter|$utf8_options|$work/utf8.csv|$csv_filter|$utf8_options" \
    >"$work/office.log" 2>&1 || fail "LibreOffice: $(cat "$work/office.log")"

for saved in from-xlsx.csv gb.csv utf8.csv; do
    run --import-csv "$work/$saved"
    [[ $status -eq 0 ]] || fail "importing $saved exited with $status: $out $err"
    [[ $out == *"已导入 0 条记录。"* ]] || fail "importing $saved added records: $out"
    [[ $(grep -c '：重复' "$work/out") -eq ${#records[@]} ]] || fail "not every row of $saved is a copy: $out"
    run --export "$work/after.txt"
    cmp -s "$work/before.txt" "$work/after.txt" || fail "importing $saved changed the team's records"
done

# Someone deletes the record of QQ 10002 (at psql, as an agent would in the
# program); the spreadsheet still has it.
psql -X -q -v ON_ERROR_STOP=1 -c "DELETE FROM pellaro.records WHERE qq = '10002'" >/dev/null \
    || fail "psql could not delete a record"
run --import-csv "$work/gb.csv"
[[ $status -eq 0 ]] || fail "the import after a delete exited with $status: $out $err"
[[ $out == *"已导入 0 条记录。"* ]] || fail "the import after a delete added records: $out"
[[ $(grep -c '已被删除' "$work/out") -ge 1 ]] || fail "the deleted record's row is not named 已被删除: $out"
[[ $(psql -X -At -c "SELECT count(*) FROM pellaro.records WHERE qq = '10002'") -eq 0 ]] \
    || fail "the deleted record came back"
echo "PASS: team_roundtrip_test"
