#!/usr/bin/env bash
# The Windows program prints today's list (检查结果's 打印) to a PDF file as a
# Windows user without a printer does: Ctrl+P opens 打印预览, its print
# button asks for a PDF file's name (Qt's way when the system has no
# printer), and the file's text, read back with pdftotext, is the list in
# Chinese: its title with today's date, the due records' accounts and remarks.
# Usage (under an X server): print_pdf_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: print_pdf_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=print-pdf
source "$(dirname "$0")/common.sh"
command -v pdftotext >/dev/null || fail "pdftotext is missing (scripts/setup.sh test installs poppler-utils)"

today=$(date +%Y/%-m/%-d)
later=$(date -d '+3 days' +%Y/%-m/%-d)
placed=$(date -d '-7 days' +%Y/%-m/%-d)
printf '%s\r\n%s\r\n%s' "$placed|123456|张三的小店|$today||周五前发货" "$placed|7654321|李四|$today||" \
    "$placed|888|不到期的买家|$later||" | iconv -f UTF-8 -t GB18030 >"$app/Data.txt"
mkdir -p "$WINEPREFIX/drive_c/打印"
pdf=$WINEPREFIX/drive_c/打印/今天.pdf

start_pellaro
wait_for 60 find_window '^检查结果$' || fail "the results window \"检查结果\" did not appear"
results=$win
focus_window "$results" 100 37
xdotool key --clearmodifiers ctrl+p
wait_for 20 find_window '^打印预览$' || fail "Ctrl+P in 检查结果 did not open \"打印预览\"; windows: $(window_titles)"
preview=$win
# The print button is the toolbar's last; the toolbar runs along the top. A
# click before the preview has drawn it finds nothing: clicked until the
# dialog for the PDF file comes.
asks_for_pdf() {
    eval "$(xdotool getwindowgeometry --shell "$preview")"
    xdotool mousemove $((X + WIDTH - 18)) $((Y + 16)) click 1
    wait_for 2 find_window 'PDF'
}
wait_for 20 asks_for_pdf || { screenshot windows-print-no-dialog; fail "the print button asked for no PDF file; windows: $(window_titles)"; }
screenshot windows-print-preview "$preview"
# A click on the dialog's empty toolbar gives it the keyboard, which its
# file name box has; the name is pasted over whatever the box holds.
focus_window "$win" 200 20
xdotool key --clearmodifiers ctrl+a
paste 'C:\打印\今天.pdf'
xdotool key --clearmodifiers Return
wait_for 30 test -s "$pdf" || { screenshot windows-print-no-pdf; fail "no PDF at C:\\打印\\今天.pdf"; }
# The program mends the PDF's text layer once Qt has written the file.
mended() { pdftotext -layout "$pdf" "$work/pdf.txt" 2>/dev/null && grep -qF "今日确认订单" "$work/pdf.txt"; }
wait_for 15 mended || fail "the PDF's text does not read 今日确认订单: $(cat "$work/pdf.txt")"
for text in "今日确认订单" "$today" "张三的小店" "周五前发货" "李四" "共 2 条"; do
    grep -qF "$text" "$work/pdf.txt" || fail "the PDF lacks \"$text\"; its text: $(cat "$work/pdf.txt")"
done
! grep -qF "不到期的买家" "$work/pdf.txt" || fail "the PDF lists a record not due today"
echo "PASS: the Windows program printed today's list to a PDF whose Chinese text reads back"
