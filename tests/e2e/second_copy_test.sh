#!/usr/bin/env bash
# A second copy started on the same folder says that Pellaro is already
# running and exits with status 1 without touching the record file; both
# copies leave no leaks behind.
# Usage (under an X server, e.g. xvfb-run): second_copy_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: second_copy_test.sh <path to pellaro>}
name=second
source "$(dirname "$0")/common.sh"

second=
trap 'cleanup; [[ -n $second ]] && kill "$second" 2>/dev/null; true' EXIT

cp "$exe" "$work/pellaro"
printf '%s' "2026/1/5|11111|buyer|2099/1/1||" >"$work/Data.txt"

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!
shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
wait_for 20 shown '^Pellaro$' || fail "the first copy did not show its window"
main=$(xdotool search --onlyvisible --name '^Pellaro$' | head -n 1)
# The first copy's start-up check has saved; from here the file must not change.
cp -p "$work/Data.txt" "$work/before.txt"
sleep 1

"$work/pellaro" >"$work/second.log" 2>&1 &
second=$!
expect_refused_start "$second" "$work/second.log" "the second copy"
second=
cmp -s "$work/Data.txt" "$work/before.txt" || fail "the record file changed"
[[ $(stat -c %Y "$work/Data.txt") == $(stat -c %Y "$work/before.txt") ]] || fail "the record file was rewritten"
kill -0 "$pid" 2>/dev/null || fail "the first copy ended"
end_program "$main"
echo "PASS: the second copy was turned away and left the file alone, nothing leaked"
