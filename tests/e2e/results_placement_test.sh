#!/usr/bin/env bash
# The real program under a window manager (Openbox) at QT_SCALE_FACTOR 1, 1.5
# and 2 on screens of 1366x768 and 1920x1080: 检查结果 opens at the start
# clear of the main window, with a message showing (the record file is read
# as UTF-8, which the bar says); stays clear when the main window grows for
# a second message (the file changed by another program) and when the user
# makes the main window larger; a size the user gives it comes back at the
# next start. Both windows' frames are read from the X server: the client's
# place and size and the window manager's frame extents.
# Usage (under an X server): results_placement_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: results_placement_test.sh <path to pellaro>}
here=$(cd "$(dirname "$0")" && pwd)

# One screen size and scale, on an X server of that size (with_xvfb.sh).
if [[ ${2:-} == --case ]]; then
    screen=$3 scale=$4
    name=placement
    source "$here/common.sh"
    source "$here/openbox.sh"

    # 30 records due today, with remarks; UTF-8, so the start has a message.
    today=$(date +%Y/%-m/%-d)
    placed=$(date -d '-7 days' +%Y/%-m/%-d)
    cp "$exe" "$work/pellaro"
    for i in $(seq 1 30); do
        printf '%s|%s|买家%s|%s||周五前确认收货，记得问要不要发票\r\n' "$placed" $((20000 + i)) "$i" "$today"
    done >"$work/Data.txt"
    QT_SCALE_FACTOR=$scale "$work/pellaro" >"$work/pellaro.log" 2>&1 &
    pid=$!
    what="at ${screen}, scale $scale"
    wait_for 20 find_window '^Pellaro$' || fail "the main window did not appear $what"
    main=$win
    wait_for 20 find_window '^检查结果$' || fail "检查结果 did not come up $what"
    results=$win
    read -r sw sh <<<"${screen/x/ }"

    # A window's frame as "left top right bottom" (right and bottom outside it).
    frame() {
        local info x y w h extents l r t b
        info=$(xwininfo -id "$1") || return 1
        x=$(awk '/Absolute upper-left X/ {print $4}' <<<"$info")
        y=$(awk '/Absolute upper-left Y/ {print $4}' <<<"$info")
        w=$(awk '/Width:/ {print $2}' <<<"$info")
        h=$(awk '/Height:/ {print $2}' <<<"$info")
        extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ',')
        read -r l r t b <<<"${extents:-0 0 0 0}"
        echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
    }
    # Both on the screen, and not one pixel of one over the other.
    clear_now() {
        local m r ml mt mr mb rl rt rr rb
        m=$(frame "$main") && r=$(frame "$results") || return 1
        read -r ml mt mr mb <<<"$m"
        read -r rl rt rr rb <<<"$r"
        last="main $m, 检查结果 $r"
        ((rl >= 0 && rt >= 0 && rr <= sw && rb <= sh)) || return 1
        ((ml >= 0 && mt >= 0 && mr <= sw && mb <= sh)) || return 1
        ((rr <= ml || mr <= rl || rb <= mt || mb <= rt))
    }
    # Clear, and still so a moment later (the window manager has answered).
    stays_clear() { clear_now && sleep 0.5 && clear_now; }
    height_of() { xwininfo -id "$1" | awk '/Height:/ {print $2}'; }

    wait_for 10 stays_clear || fail "检查结果 overlaps the main window or leaves the screen at the start $what: $last"

    # A second message: the main window grows by the bar's new line.
    before=$(height_of "$main")
    printf '%s|%s|新买家|%s||\r\n' "$placed" 30001 "$today" >>"$work/Data.txt"
    grown() { (($(height_of "$main") > before)); }
    wait_for 10 grown || fail "the main window did not grow for the message $what"
    wait_for 10 stays_clear || fail "检查结果 overlaps the main window after it grew for a message $what: $last"

    # The user makes the main window wider and taller, as far as the screen goes.
    eval "$(xdotool getwindowgeometry --shell "$main")"
    room=$((sw - WIDTH - 12))
    ((room > sw / 8)) && room=$((sw / 8))
    ((room > 0)) || fail "the main window is as wide as the screen $what"
    xdotool windowsize "$main" $((WIDTH + room)) $((HEIGHT + sh / 10))
    wider() { (($(xwininfo -id "$main" | awk '/Width:/ {print $2}') > WIDTH)); }
    wait_for 10 wider || fail "the main window could not be resized $what"
    wait_for 10 stays_clear || fail "检查结果 overlaps the main window after it was resized $what: $last"

    # On the large screen: a size the user gives 检查结果 comes back at the
    # next start (文件 → 退出 keeps the windows' places and sizes).
    if [[ $screen == 1920x1080 && $scale == 1 ]]; then
        xdotool windowsize "$results" 700 300
        sized() { [[ $(xwininfo -id "$results" | awk '/Width:/ {print $2}') == 700 ]]; }
        wait_for 10 sized || fail "检查结果 could not be resized $what"
        ended() { ! kill -0 "$pid" 2>/dev/null; }
        # The menu opens when it opens: 退出 is asked for again, with the
        # menu closed first, until the program has ended or the time is up.
        quit_by_menu() {
            xdotool windowactivate --sync "$main" key --clearmodifiers alt+f key x 2>/dev/null || true
            wait_for 2 ended && return 0
            xdotool key Escape 2>/dev/null || true
            return 1
        }
        for _ in $(seq 10); do quit_by_menu && break; done
        ended || fail "文件 → 退出 did not end the program $what"
        wait "$pid" || true
        check_sanitizers "$work/pellaro.log" "the program"
        QT_SCALE_FACTOR=$scale "$work/pellaro" >"$work/pellaro.log" 2>&1 &
        pid=$!
        wait_for 20 find_window '^检查结果$' || fail "检查结果 did not come up again $what"
        results=$win
        wait_for 20 find_window '^Pellaro$' || fail "the main window did not come up again $what"
        main=$win
        same_size() { [[ $(xwininfo -id "$results" | awk '/Width:|Height:/ {printf "%s ", $2}') == "700 300 " ]]; }
        wait_for 10 same_size || fail "检查结果 came back at $(xwininfo -id "$results" | awk '/Width:|Height:/ {printf "%s ", $2}'), not at the size the user gave it $what"
        wait_for 10 stays_clear || fail "检查结果 overlaps the main window after a restart $what: $last"
    fi

    end_program "$main"
    echo "ok: $what ($last)"
    exit 0
fi

for screen in 1366x768 1920x1080; do
    for scale in 1 1.5 2; do
        PELLARO_XVFB_SCREEN=$screen bash "$here/with_xvfb.sh" bash "$0" "$exe" --case "$screen" "$scale"
    done
done
echo "PASS: 检查结果 clear of the main window and its message bar at scales 1, 1.5 and 2 on 1366x768 and 1920x1080"
