#!/usr/bin/env bash
# Another program rewrites the record file while Pellaro runs. Pellaro's
# message bar tells of it; a mark made in the main list afterwards keeps the
# other version whole in a backup beside the file, and the file holds
# Pellaro's records with the mark.
# Usage (under an X server, e.g. xvfb-run): second_writer_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: second_writer_test.sh <path to pellaro>}
name=writer
source "$(dirname "$0")/common.sh"

later=$(date -d '+3 days' +%Y/%-m/%-d)
ours="2026/1/5|11111|buyer_a|$later||"
theirs="2026/1/6|22222|edited_elsewhere|$later||"

cp "$exe" "$work/pellaro"
# Nothing due: no results window stands over the main window.
printf '%s' "$ours" >"$work/Data.txt"

"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!
wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear within 20 s"
main=$win
sleep 1
# The client area (306 px high) lies under the menu bar; the message bar,
# when it comes, goes below it and the window grows downwards, so where the
# list is is measured now, before anything is said.
eval "$(xdotool getwindowgeometry --shell "$main")"
client_top=$((HEIGHT - 306))

# The second writer: its own process, its own version of the file.
bash -c "printf '%s' '$theirs' > '$work/Data.txt'"
sleep 1.5 # the program looks once the writer has settled

# Mark row 1 handled with the keyboard: click the row, the menu key, the
# first item ("标记为已操作").
xdotool windowfocus --sync "$main" || fail "could not focus the main window"
# The list starts 32 px down the client area, and the first row lies under the header.
xdotool mousemove --window "$main" 60 $((client_top + 62)) click 1
xdotool key --clearmodifiers Menu
sleep 0.5
xdotool key Down Return

marked() { [[ $(tr -d '\r' <"$work/Data.txt") == "${ours%|}OK|" ]]; }
if ! wait_for 15 marked; then
    echo "--- file now ---" >&2
    cat "$work/Data.txt" >&2
    echo >&2
    fail "the file does not hold the program's record with its mark"
fi
backups=("$work"/Data.txt.*.bak)
[[ -f ${backups[0]} ]] || fail "no backup of the other program's version"
[[ $(cat "${backups[0]}") == "$theirs" ]] || fail "the backup is not the other program's version: $(cat "${backups[0]}")"

end_program "$main"
echo "PASS: the other program's version is in ${backups[0]##*/}; the file holds the mark"
