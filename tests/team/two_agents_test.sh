#!/usr/bin/env bash
# Two real programs, two agents with settings folders of their own, on one
# team database (under tests/team/with_postgres.sh and an X server):
# - a record file imported twice from the command line adds its records once,
#   and exported again gives the same bytes;
# - a mark made in one program reaches the other within a second: the other
#   then changes the record over the new version (a program that had not
#   seen it would be refused, and the mark would stay);
# - an agent killed with SIGKILL while its change of many records is under
#   way on the server leaves none of it;
# - the server stopped and started while a program runs: a change made
#   meanwhile is kept and sent once the server is back; the program catches
#   up with a change made elsewhere and works on.
# Usage: two_agents_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: two_agents_test.sh <path to pellaro>}
name=team-agents
source "$(dirname "$0")/../e2e/common.sh"
: "${PELLARO_TEST_DATABASE:?run under tests/team/with_postgres.sh}"
url=$PELLARO_TEST_DATABASE

others=()
trap 'cleanup; for p in "${others[@]}"; do kill -9 "$p" 2>/dev/null || true; done' EXIT

q() { psql -XAtq -c "$1"; }
record() { q "SELECT status || ':' || version FROM pellaro.records WHERE qq = '$1'"; }

later=$(date -d '+3 days' +%Y/%-m/%-d)
placed=$(date -d '-4 days' +%Y/%-m/%-d)
lines=("$placed|11111|aaa_buyer|$later||" "$placed|22222|李四|$later||备注" "$placed|33333|zeta_shop|$later||")
printf '%s\r\n%s\r\n%s' "${lines[@]}" | iconv -f UTF-8 -t GB18030 >"$work/Data.txt"

# From the file to the team and back.
for round in 1 2; do
    "$exe" --database "$url" --import "$work/Data.txt" >"$work/import.log" 2>&1 ||
        fail "import $round failed: $(cat "$work/import.log")"
done
grep -q '导入 0 条' "$work/import.log" || fail "the second import said: $(cat "$work/import.log")"
[[ $(q 'SELECT count(*) FROM pellaro.records') == 3 ]] || fail "two imports of 3 records left $(q 'SELECT count(*) FROM pellaro.records')"
"$exe" --database "$url" --export "$work/back.txt" >"$work/export.log" 2>&1 || fail "export failed: $(cat "$work/export.log")"
cmp -s "$work/Data.txt" "$work/back.txt" || fail "the export differs from the file imported"

# Two agents. No window manager: each program's main window is found by its process.
start_agent() {
    mkdir -p "$work/$1"
    "$exe" --data-folder "$work/$1" --database "$url" >"$work/$1.log" 2>&1 &
    others+=($!)
    agent_pid=$!
}
window_of() {
    # In team mode the title goes on to name the team's database.
    win=$(xdotool search --all --onlyvisible --pid "$1" --name '^Pellaro - ' 2>/dev/null | head -n 1)
    [[ -n $win ]]
}
# Without a window manager the two windows lie on top of each other: the one
# to click is raised first, and has the keyboard before anything is typed.
bring_up() {
    xdotool windowraise "$1" 2>/dev/null || fail "the window $1 is gone (the program ended?)"
    xdotool windowfocus --sync "$1"
    focused() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$1" ]]; }
    wait_for 5 focused "$1" || fail "the window $1 did not take the keyboard"
}
# The context menu is a window of its own: wait for it before choosing.
menu_shown() {
    local w
    for w in $(xdotool search --onlyvisible --class pellaro 2>/dev/null); do
        # A popup carries the program's name as its title.
        [[ $w != "$win_a" && $w != "$win_b" && $(xdotool getwindowname "$w" 2>/dev/null) == Pellaro ]] && return 0
    done
    return 1
}
# Right-click the first row of a program's list and choose the menu's item $2
# (1 标记为已操作, 2 标记为未操作). The row lies under the menu bar, the row of
# controls and the column headers, whatever the message bar below adds.
row_y=88
first_row_menu() {
    local window=$1 item=$2
    bring_up "$window"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" 60 $row_y click 1
    xdotool mousemove --window "$window" 60 $row_y click 3
    wait_for 5 menu_shown || fail "the list's menu did not open"
    local keys=()
    for ((i = 0; i < item; i++)); do keys+=(Down); done
    xdotool key "${keys[@]}" Return
}

start_agent a
pid_a=$agent_pid
start_agent b
pid_b=$agent_pid
wait_for 20 window_of "$pid_a" || fail "agent a's window did not appear"
win_a=$win
wait_for 20 window_of "$pid_b" || fail "agent b's window did not appear"
win_b=$win
log=$work/b.log # what fail() shows

# The records arrive in the background: until they have, a click finds no
# row and changes nothing, so the mark is tried again until it lands.
marked() { [[ $(record 11111) == OK:2 ]]; }
for ((try = 0; try < 20; try++)); do
    first_row_menu "$win_a" 1
    wait_for 1 marked && break
done
marked || fail "a's mark did not reach the database: $(record 11111)"
# One second is what a mark may take to reach the other program (this waits
# for no state: the allowance is what is tested). Then b changes the record
# back over the new version: a program that had not seen the mark would be
# refused, and the mark would stay.
sleep 1
first_row_menu "$win_b" 2
unmarked() { [[ $(record 11111) == :3 ]]; }
wait_for 5 unmarked || fail "b had not seen a's mark (its change was refused): $(record 11111)"

# A kill in the middle of a change of many records: all of it or none.
seq 1 4000 | awk -v d="$placed" -v l="$later" '{ printf "%s|9%05d|bulk%d|%s||\r\n", d, $1, $1, l }' |
    head -c -2 >"$work/bulk.txt"
"$exe" --database "$url" --import "$work/bulk.txt" >"$work/import.log" 2>&1 || fail "bulk import failed"
total=$(q "SELECT count(*) FROM pellaro.records")
handled_before=$(q "SELECT count(*) FROM pellaro.records WHERE status = 'OK'")
# A person at psql holds the last bulk record for a while, so that a's change
# of them all is certainly under way on the server, waiting for that row,
# when a is killed.
psql -Xq -c "BEGIN; SELECT 1 FROM pellaro.records WHERE qq = '904000' FOR UPDATE; SELECT pg_sleep(20); COMMIT" \
    >/dev/null 2>&1 &
holder=$!
others+=($holder)
held() { [[ $(q "SELECT count(*) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(20)%' AND state = 'active' AND pid <> pg_backend_pid()") == 1 ]]; }
wait_for 10 held || fail "psql did not take the row"
waiting() { [[ $(q "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pellaro' AND wait_event_type = 'Lock'") == 1 ]]; }
# a's list has the 4000 records once Ctrl+A and the menu reach them: tried
# until its change waits on the held row.
for ((try = 0; try < 20; try++)); do
    bring_up "$win_a"
    xdotool key ctrl+a
    xdotool mousemove --window "$win_a" 60 $row_y click 3
    wait_for 5 menu_shown || fail "the list's menu did not open"
    xdotool key Down Return
    wait_for 1 waiting && break
done
waiting || fail "a's change of every record never reached the server"
kill -9 "$pid_a"
# The server notices the client is gone and rolls its transaction back.
gone() { [[ $(q "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'pellaro' AND wait_event_type = 'Lock'") == 0 ]]; }
wait_for 30 gone || fail "a's transaction stayed on the server after a was killed"
kill "$holder" 2>/dev/null || true
q "SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(20)%' AND pid <> pg_backend_pid()" >/dev/null
handled=$(q "SELECT count(*) FROM pellaro.records WHERE status = 'OK'")
[[ $handled == "$handled_before" ]] || fail "a killed agent left part of a change: $handled of $total handled, $handled_before before"
echo "after the kill: $handled of $total handled, as before"

# The server goes away under agent b, and comes back.
# Whatever the kill left, the item that changes a record: mark or unmark.
item_for() { [[ $1 == OK* ]] && echo 2 || echo 1; }
top=$(q "SELECT qq FROM pellaro.records ORDER BY seq DESC LIMIT 1")
status_top=$(record "$top")
"$PELLARO_TEST_PGCTL" stop -m fast >/dev/null
first_row_menu "$win_b" "$(item_for "$status_top")" # kept: no server
"$PELLARO_TEST_PGCTL" start >/dev/null
# Someone else's change while b reconnects.
q "UPDATE pellaro.records SET remark = 'from elsewhere', version = version + 1 WHERE qq = '22222'" >/dev/null
# Back within the backoff's longest wait: the kept mark goes then.
version_top=${status_top#*:}
if [[ $status_top == OK* ]]; then after_top=":$((version_top + 1))"; else after_top="OK:$((version_top + 1))"; fi
kept_sent() { [[ $(record "$top") == "$after_top" ]]; }
wait_for 40 kept_sent || fail "a change kept while the server was away was not sent: $(record "$top")"
before22=$(record 22222)
version22=${before22#*:}
if [[ $before22 == OK* ]]; then after22=":$((version22 + 1))"; else after22="OK:$((version22 + 1))"; fi
# b caught up: its change over the record changed elsewhere goes in.
bring_up "$win_b"
xdotool key ctrl+f
xdotool type --delay 40 "22222"
xdotool key Return
# The list shows the one record found once the search has run: tried until
# the change lands, as a click on a list still being filtered finds nothing.
caught_up() { [[ $(record 22222) == "$after22" ]]; }
for ((try = 0; try < 10; try++)); do
    first_row_menu "$win_b" "$(item_for "$before22")"
    wait_for 1 caught_up && break
done
caught_up || fail "b did not catch up after the server came back: $(record 22222), remark $(q "SELECT remark FROM pellaro.records WHERE qq = '22222'")"
[[ $(q "SELECT remark FROM pellaro.records WHERE qq = '22222'") == 'from elsewhere' ]] || fail "b's mark wrote over the remark changed elsewhere"

xdotool windowkill "$win_b"
status=0
wait "$pid_b" || status=$?
check_sanitizers "$work/b.log" "agent b"
[[ $status -eq 1 ]] || fail "agent b exited with status $status, not Qt's 1 for a lost X connection"
echo "PASS: import once, export the same bytes, live marks, nothing of a change killed on its way, keep and catch up"
