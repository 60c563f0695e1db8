#!/usr/bin/env bash
# A second copy started on the same folder hands over to the running one,
# which comes in front of the window that covered it and takes the focus; the
# second copy exits with status 0, showing nothing. When the running copy
# does not answer (here: stopped), a further start says that Pellaro is
# already running and exits with status 1. The record file is never touched,
# and nothing leaks.
# Usage (under an X server, e.g. xvfb-run): second_copy_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: second_copy_test.sh <path to pellaro>}
name=second
source "$(dirname "$0")/common.sh"

second= cover=
trap 'cleanup; [[ -n $second ]] && kill "$second" 2>/dev/null; [[ -n $cover ]] && kill "$cover" 2>/dev/null; true' EXIT

cp "$exe" "$work/pellaro"
printf '%s' "2026/1/5|11111|buyer|2099/1/1||" >"$work/Data.txt"

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!
wait_for 20 find_window '^Pellaro$' || fail "the first copy did not show its window"
main=$win
# The first copy's start-up check has saved; from here the file must not change.
cp -p "$work/Data.txt" "$work/before.txt"

# Another program's window over the whole screen, with the focus.
xlogo -geometry 1280x1024+0+0 >/dev/null 2>&1 &
cover=$!
wait_for 10 find_window '^xlogo$' || fail "the covering window did not appear"
xdotool windowfocus --sync "$win" || fail "could not focus the covering window"
cover_win=$win
[[ $(xdotool getwindowfocus) == "$cover_win" ]] || fail "test set-up: the covering window has no focus"
# xwininfo lists the screen's windows from the top of the stack down.
on_top() { [[ $(xwininfo -root -children | awk '/^ +0x/ { print $1; exit }') == "$(printf '0x%x' "$1")" ]]; }
on_top "$cover_win" || fail "test set-up: the covering window is not on top"

"$work/pellaro" >"$work/second.log" 2>&1 &
second=$!
for _ in $(seq 1 50); do
    kill -0 "$second" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$second" 2>/dev/null && fail "the second copy did not exit"
status=0
wait "$second" || status=$?
second=
check_sanitizers "$work/second.log" "the second copy"
[[ $status -eq 0 ]] || fail "the second copy exited with status $status, not 0"

focused() { [[ $(xdotool getwindowfocus) == "$main" ]]; }
wait_for 5 focused || fail "the running copy's window did not take the focus"
wait_for 5 on_top "$main" || fail "the running copy's window is not on top: $(xwininfo -root -children | grep -m 3 ' 0x')"

# A running copy that does not answer: the start is turned away with today's message.
kill -STOP "$pid"
"$work/pellaro" >"$work/third.log" 2>&1 &
second=$!
expect_refused_start "$second" "$work/third.log" "the start beside a copy that does not answer"
second=
kill -CONT "$pid"

cmp -s "$work/Data.txt" "$work/before.txt" || fail "the record file changed"
[[ $(stat -c %Y "$work/Data.txt") == $(stat -c %Y "$work/before.txt") ]] || fail "the record file was rewritten"
kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
end_program "$main"
echo "PASS: the second copy brought the first forward; one that got no answer was turned away; nothing leaked"
