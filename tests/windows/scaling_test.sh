#!/usr/bin/env bash
# Windows' 150 % and 200 % text scaling (LogPixels 144 and 192), on a
# 1280x1024 screen with a record due: 检查结果 opens wholly on the screen and
# stays above the main window when the main window is clicked. A window
# manager (Openbox) keeps the windows' order as Windows does, always-on-top
# windows above the others; Wine alone leaves it to X. Screenshots of both
# scales are kept for a person to look at.
# Usage (under an X server): scaling_test.sh <zip> <hold_file.exe>
set -euo pipefail
zip=${1:?usage: scaling_test.sh <zip> <hold_file.exe>}
hold=${2:?}
name=scaling
source "$(dirname "$0")/common.sh"

source "$(dirname "$0")/../e2e/openbox.sh"

today=$(date +%Y/%-m/%-d)
printf '%s' "2026/1/5|24680|放大的买家|$today||看得见吗" | iconv -f UTF-8 -t GB18030 >"$app/Data.txt"
eval "$(xdotool getdisplaygeometry --shell)"
screen_w=$WIDTH screen_h=$HEIGHT

# Whether the first window is above the second. The window manager frames
# each window: its frame, a child of the root, is what is stacked, and
# xwininfo lists the root's children from the top down.
frame_of() {
    local w=$1
    while :; do
        local parent
        parent=$(xwininfo -tree -id "$w" | awk '/Parent window id:/ {print $4}')
        [[ $parent == "$root" || -z $parent ]] && break
        w=$parent
    done
    printf '0x%x' "$w"
}
above() {
    local order first second
    order=$(xwininfo -root -children | awk '/^ +0x/ {print $1}')
    first=$(frame_of "$1") second=$(frame_of "$2")
    [[ $(grep -nx "$first" <<<"$order" | cut -d: -f1) -lt $(grep -nx "$second" <<<"$order" | cut -d: -f1) ]]
}
root=$(xwininfo -root | awk '/Window id:/ {print $4}')

for dpi in 144 192; do
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >>"$work/reg.log" 2>&1 \
        || fail "could not set LogPixels"
    start_pellaro
    wait_for 60 find_window '^检查结果$' || fail "at $dpi dpi the results window did not appear"
    results=$win
    main_window
    settled_screenshot "windows-scale-$((dpi * 100 / 96))"
    eval "$(xdotool getwindowgeometry --shell "$results")"
    ((X >= 0 && Y >= 0 && X + WIDTH <= screen_w && Y + HEIGHT <= screen_h)) \
        || fail "at $dpi dpi 检查结果 is not wholly on the ${screen_w}x$screen_h screen: ${WIDTH}x$HEIGHT at $X,$Y"
    # A click on the main window, where its list is.
    focus_window "$main"
    # The click has been taken once the main window has the keyboard.
    has_focus() { [[ $(xdotool getwindowfocus 2>/dev/null) == "$main" ]]; }
    wait_for 5 has_focus || true
    rm -f "$work/still-a.png"
    wait_for 5 screen_still || true
    above "$results" "$main" || { screenshot "windows-scale-$dpi-behind"; fail "at $dpi dpi 检查结果 went behind the main window"; }
    end_program
done
echo "PASS: at 150 % and 200 % 检查结果 opens on the screen and stays above the main window"
