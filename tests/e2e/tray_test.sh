#!/usr/bin/env bash
# The real program beside a real tray host (trayer, a small panel with a
# freedesktop system tray): its icon is embedded in the panel, the start's
# notification of a due record comes up by the icon (not in the screen's
# corner, where it stood while the icon had no place yet), and 文件 → 退出
# ends the program, although closing the window could only hide it there.
# No session bus: the tray's own balloon is what shows (the desktop's
# notification service is tried in notifications_test).
# Usage (under an X server): tray_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: tray_test.sh <path to pellaro>}
name=tray
source "$(dirname "$0")/common.sh"
command -v trayer >/dev/null || fail "trayer is not installed (scripts/setup.sh test installs it)"

export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/pellaro-test-bus
trayer --edge top --align right --widthtype request --height 24 --SetDockType false --transparent false \
    >"$work/trayer.log" 2>&1 &
tray=$!
stop_tray() {
    kill "$tray" 2>/dev/null || true
    wait "$tray" 2>/dev/null || true
    cleanup
}
trap stop_tray EXIT
panel_up() { xdotool search --name '^panel$' >/dev/null 2>&1; }
wait_for 20 panel_up || fail "trayer's panel did not appear: $(cat "$work/trayer.log")"
panel=$(xdotool search --name '^panel$' | head -n 1)

today=$(date +%Y/%-m/%-d)
placed=$(date -d '-7 days' +%Y/%-m/%-d)
cp "$exe" "$work/pellaro"
printf '%s\r\n' "$placed|12345678|张三的店|$today||" | iconv -f UTF-8 -t GB18030 >"$work/Data.txt"
"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!

wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear"
main=$win

# The icon is a window of the program's own, reparented into the panel.
in_panel() { xwininfo -tree -id "$panel" | grep -q '"Pellaro": ("pellaro"'; }
wait_for 20 in_panel || {
    xwininfo -root -tree >&2
    fail "no Pellaro icon in the tray host's panel"
}

# The start found a record due: a notification window beside the main
# window and the results window (X11 without a notification service gets
# Qt's own balloon, a small window of the program's, named after it).
pellaro_windows() { xwininfo -root -children | grep -c '"Pellaro": ("pellaro"' || true; }
balloon_up() { (($(pellaro_windows) >= 2)); }
wait_for 10 balloon_up || {
    xwininfo -root -children >&2
    fail "no notification window came up"
}
# By the icon at the top right of the 1280-pixel-wide screen.
main_hex=$(printf '0x%x' "$main")
balloon=$(xwininfo -root -children | grep '"Pellaro": ("pellaro"' | awk -v main="$main_hex" '$1 != main {print $1; exit}')
[[ -n $balloon ]] || fail "no notification window beside the main window"
eval "$(xdotool getwindowgeometry --shell "$balloon")"
((X + WIDTH > 640)) || fail "the notification stands at $X,$Y, away from the tray icon at the top right"


# 退出 in the 文件 menu ends the program whatever closing the window would do.
xdotool windowfocus --sync "$main"
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key x
for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
done
kill -0 "$pid" 2>/dev/null && fail "文件 → 退出 did not end the program"
status=0
wait "$pid" || status=$?
pid=
check_sanitizers "$work/pellaro.log" "the program"
((status == 0)) || fail "the program exited with status $status after 退出"
echo "PASS: tray icon embedded, notification shown, 退出 ends the program"
