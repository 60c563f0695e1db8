#!/usr/bin/env bash
# The Windows program in team mode over TLS, set up as a shop's agent would:
# the shop's CA as %APPDATA%\postgresql\root.crt, the password in
# %APPDATA%\postgresql\pgpass.conf, sslmode=verify-full to the test's
# PostgreSQL on 127.0.0.1 (tests/team/with_tls.sh turns TLS on there).
# - the command line imports a record file over that connection;
# - a mark made elsewhere (psql) shows in the program within 2 s: its row
#   changes on screen, and the program's unmark of it then goes in over the
#   new version (a program that had not seen the mark would have nothing to
#   unmark);
# - a mark made in the program reaches the database;
# - the wrong CA is refused.
# Usage (under with_postgres.sh, with_tls.sh and an X server):
#     team_tls_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: team_tls_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=team-tls
: "${PELLARO_TEST_TLS_DIR:?run under tests/team/with_postgres.sh and tests/team/with_tls.sh}"
source "$(dirname "$0")/common.sh"

q() { psql -XAtq -c "$1"; }
record() { q "SELECT status || ':' || version FROM pellaro.records WHERE qq = '$1'"; }

# libpq's files where a Windows user keeps them.
appdata=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')")
[[ -d $appdata ]] || fail "no %APPDATA% folder in the Wine prefix ($appdata)"
mkdir -p "$appdata/postgresql"
cp "$PELLARO_TEST_TLS_DIR/ca.crt" "$appdata/postgresql/root.crt"
printf '127.0.0.1:%s:*:pellaro:%s\r\n' "$PGPORT" "$PELLARO_TEST_TLS_PASSWORD" >"$appdata/postgresql/pgpass.conf"
url="$PELLARO_TEST_TLS_DATABASE?sslmode=verify-full"

# Two records through the command line, over TLS.
later=$(date -d '+3 days' +%Y/%-m/%-d)
placed=$(date -d '-4 days' +%Y/%-m/%-d)
printf '%s\r\n%s' "$placed|11111|甲店|$later||" "$placed|22222|乙店|$later||" |
    iconv -f UTF-8 -t GB18030 >"$WINEPREFIX/drive_c/records.txt"
status=0
wine "$app/pellaro.exe" --database "$url" --import 'C:\records.txt' >"$work/import.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || fail "--import over TLS exited with $status: $(iconv -f GB18030 -t UTF-8 "$work/import.log" 2>/dev/null || cat "$work/import.log")"
[[ $(q 'SELECT count(*) FROM pellaro.records') == 2 ]] || fail "the import over TLS left $(q 'SELECT count(*) FROM pellaro.records') records"

# The wrong CA: refused, and said so (the command line's words).
cp "$PELLARO_TEST_TLS_DIR/other-ca.crt" "$appdata/postgresql/root.crt"
status=0
wine "$app/pellaro.exe" --database "$url" --export 'C:\back.txt' >"$work/wrong-ca.log" 2>&1 || status=$?
[[ $status -ne 0 ]] || fail "a server whose certificate the CA did not sign was accepted"
# The console's code page here cannot spell the Chinese advice (it prints
# "???"); libpq's own words, below it, show which refusal it was.
grep -q 'certificate verify failed' "$work/wrong-ca.log" || fail "the wrong CA was refused with: $(cat "$work/wrong-ca.log")"
cp "$PELLARO_TEST_TLS_DIR/ca.crt" "$appdata/postgresql/root.crt"

# The program, in team mode.
mkdir -p "$WINEPREFIX/drive_c/agent"
start_pellaro --data-folder 'C:\agent' --database "$url"
main_window
screenshot team-tls-start "$main"
# Rows are found by position: the list sits under the menu bar, the row of
# controls and the column headers.
eval "$(xdotool getwindowgeometry --shell "$main")"
row_y() { echo $((Y + row_top + ($1 - 1) * row_height + row_height / 2)); }
row_top=84 row_height=25
# psql comes through the local socket, without TLS: a TLS session is the program's.
connected() { [[ $(q "SELECT count(*) FROM pg_stat_ssl WHERE ssl") -ge 1 ]]; }
wait_for 20 connected || fail "the program did not connect over TLS"
row_picture() {
    import -window root -crop "$((WIDTH - 40))x$((row_height - 4))+$((X + 20))+$(($(row_y "$1") - row_height / 2 + 2))" \
        "$work/row$1-$2.png" 2>/dev/null
}
same_picture() { cmp -s <(convert "$1" rgb:-) <(convert "$2" rgb:-); }
# The list arrives in the background: both rows drawn (unlike the empty
# fifth), then row 1 as it is before the mark.
listed() {
    row_picture 2 now && row_picture 5 empty && ! same_picture "$work/row2-now.png" "$work/row5-empty.png"
}
wait_for 20 listed || { screenshot team-tls-no-list; fail "the program did not show the team's records"; }
row_picture 1 before

# A mark made elsewhere.
q "UPDATE pellaro.records SET status = 'OK', version = version + 1 WHERE qq = '11111'" >/dev/null
changed() { row_picture 1 now && ! same_picture "$work/row1-before.png" "$work/row1-now.png"; }
wait_for 2 changed || { screenshot team-tls-not-shown; fail "the mark made elsewhere did not show within 2 s"; }
screenshot team-tls-mark-shown "$main"

# Right-click row N and choose item K of the menu (1 标记为已操作, 2 标记为未操作).
row_menu() {
    xdotool mousemove "$((X + 60))" "$(row_y "$1")" click 1
    sleep 0.3
    xdotool mousemove "$((X + 60))" "$(row_y "$1")" click 3
    sleep 0.6
    local keys=()
    for ((i = 0; i < $2; i++)); do keys+=(Down); done
    xdotool key --clearmodifiers "${keys[@]}" Return
}
row_menu 1 2
unmarked() { [[ $(record 11111) == :3 ]]; }
wait_for 10 unmarked || fail "the program's unmark of the mark made elsewhere did not go in: $(record 11111)"

row_menu 2 1
marked() { [[ $(record 22222) == OK:2 ]]; }
wait_for 10 marked || fail "a mark made in the program did not reach the database: $(record 22222)"
[[ $(q "SELECT changed_by FROM pellaro.records WHERE qq = '22222'") == pellaro ]] ||
    fail "the mark was not made by the program's own database user"

# The program is ended by the clean-up: how it closes is the other tests' matter.
echo "PASS: the Windows program works in team mode over TLS (verify-full), marks going both ways"
