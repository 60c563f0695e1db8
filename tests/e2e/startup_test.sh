#!/usr/bin/env bash
# The real program, started beside a record file with one record due today and
# one due later: the results window comes up on its own, the main window shows
# the red "records due" status line, and the record file is written back
# (without the trailing line break it was given) after a copy of it as it was.
# Usage (under an X server, e.g. xvfb-run): startup_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: startup_test.sh <path to pellaro>}
name=startup
source "$(dirname "$0")/common.sh"

window_shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

today=$(date +%Y/%-m/%-d)
later=$(date -d '+3 days' +%Y/%-m/%-d)
placed=$(date -d '-7 days' +%Y/%-m/%-d)

cp "$exe" "$work/pellaro"
# GB18030 with CR LF between records and, unusually, one after the last.
printf '%s\r\n%s\r\n' \
    "$placed|12345678|张三的店|$today||周五前确认" \
    "$placed|87654321|李四|$later||" | iconv -f UTF-8 -t GB18030 >"$work/Data.txt"
cp "$work/Data.txt" "$work/original.txt"
head -c -2 "$work/Data.txt" >"$work/expected.txt"
cmp -s "$work/Data.txt" "$work/expected.txt" && fail "test set-up: the file has no trailing line break"

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!

wait_for 20 window_shown '^检查结果$' || fail "the results window \"检查结果\" did not appear within 20 s"
wait_for 20 window_shown '^Pellaro$' || fail "the main window \"Pellaro\" did not appear within 20 s"

# The start-up check saves when the file is not what a save writes: here the
# same records, without the final CR LF.
rewritten() { cmp -s "$work/Data.txt" "$work/expected.txt"; }
if ! wait_for 10 rewritten; then
    echo "--- file now (hex) ---" >&2
    od -c "$work/Data.txt" | tail -n 5 >&2
    fail "the record file was not rewritten as expected"
fi
# A save that does not write the bytes as they were read keeps them first.
backups=("$work"/Data.txt.*.bak)
((${#backups[@]} == 1)) && [[ -f ${backups[0]} ]] || fail "not one backup beside the file: ${backups[*]}"
cmp -s "${backups[0]}" "$work/original.txt" || fail "the backup is not the file as it was given"

kill -0 "$pid" 2>/dev/null || fail "the program ended while its windows were up"
main=$(xdotool search --onlyvisible --name '^Pellaro$' | head -n 1)

# The main window lies wholly on the 1280 x 1024 screen, big enough to hold
# its list.
eval "$(xdotool getwindowgeometry --shell "$main")"
((WIDTH >= 400 && HEIGHT >= 250)) || fail "the main window is only ${WIDTH}x$HEIGHT"
((X >= 0 && Y >= 0 && X + WIDTH <= 1280 && Y + HEIGHT <= 1024)) \
    || fail "the main window at ${X},$Y (${WIDTH}x$HEIGHT) is not wholly on the screen"

# What the user reads first: with a record due, the status line in the band
# above the list is red (below the message bar, which names the backup).
# Count its red pixels (anti-aliased text has some that are pure red); the
# window's own grey, black text, pale bar and pale list have none.
# A window is mapped before it is painted, so look until it shows.
red=0
status_red() {
    import -window "$main" "$work/main.png" || fail "could not take a screenshot of the main window"
    red=$(convert "$work/main.png" -crop "$((WIDTH / 2))x160+0+0" -depth 8 txt:- \
        | awk -F'[(),]' 'NR > 1 && $3 >= 200 && $4 <= 80 && $5 <= 80 { n++ } END { print n + 0 }')
    ((red >= 20))
}
wait_for 10 status_red || fail "no red status line at the top left of the main window ($red red pixels)"

end_program "$main"
echo "PASS: results window shown, status line red, record file rewritten, nothing leaked"
