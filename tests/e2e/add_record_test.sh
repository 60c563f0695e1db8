#!/usr/bin/env bash
# The real program driven with real key and mouse events: Alt+A opens the add
# dialog from the menu bar, a QQ number is typed, a WangWang account pasted and typed, the
# "填加" button is clicked, and the new record becomes the file's first line.
# Usage (under an X server, e.g. xvfb-run): add_record_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: add_record_test.sh <path to pellaro>}
name=add
source "$(dirname "$0")/common.sh"

first_line() { head -n 1 "$work/Data.txt" | tr -d '\r' | iconv -f GB18030 -t UTF-8; }

today=$(date +%Y/%-m/%-d)
due=$(date -d '+7 days' +%Y/%-m/%-d)
qq=20261216
# The account is pasted and typed, as sellers do: Chinese characters have no key
# here, and the keys xdotool maps for them on the fly can change back before the
# program reads the key press, losing the character.
ww_pasted=买家
ww_typed=e2e
ww=$ww_pasted$ww_typed
old="2026/1/5|11111|old_buyer|2099/1/1||"

cp "$exe" "$work/pellaro"
# One record, not due, so no results window stands over the main window.
printf '%s' "$old" >"$work/Data.txt"

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!

wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear within 20 s"
main=$win
# No window manager runs: give the main window the keyboard ourselves.
xdotool windowfocus --sync "$main" || fail "could not focus the main window"
xdotool key --clearmodifiers alt+a

if ! wait_for 10 find_window '^填加任务$'; then
    # A menu bar can miss the first key while the window is taking focus.
    xdotool windowfocus --sync "$main"
    xdotool key --clearmodifiers alt+a
    wait_for 10 find_window '^填加任务$' || fail "Alt+A did not open the add dialog \"填加任务\""
fi
dialog=$win
xdotool windowfocus --sync "$dialog" || fail "could not focus the add dialog"

# Focus starts in the QQ box; Tab moves to the WangWang box.
xdotool type --delay 30 "$qq"
xdotool key Tab
printf '%s' "$ww_pasted" | xclip -selection clipboard || fail "could not put the account on the clipboard"
xdotool key --clearmodifiers ctrl+v
xdotool type --delay 30 "$ww_typed"

# "填加" sits at x 144..201, y 211..236 of the dialog's client area, below
# the row of notes (保存并继续 is to its left).
xdotool mousemove --window "$dialog" 170 223 click 1

expected="$today|$qq|$ww|$due||"
added() { [[ $(first_line) == "$expected" ]]; }
if ! wait_for 15 added; then
    echo "--- file now ---" >&2
    iconv -f GB18030 -t UTF-8 "$work/Data.txt" >&2 || true
    echo >&2
    fail "the first line is not the new record \"$expected\""
fi

# The old record moved down to the second line.
second=$(sed -n 2p "$work/Data.txt" | tr -d '\r')
[[ $second == "$old" ]] || fail "the old record is not the second line (found \"$second\")"
# The add closes the dialog.
wait_for 10 bash -c "! xdotool search --onlyvisible --name '^填加任务\$' >/dev/null 2>&1" \
    || fail "the add dialog stayed open after the add"

end_program "$main"
echo "PASS: the record added through the dialog is the file's first line, nothing leaked"
