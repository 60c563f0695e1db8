#!/usr/bin/env bash
# Screenshots of the real program for a look at its windows: at scale 1, 1.5
# and 2, with the main window at its first-run size and maximised, 检查结果
# open (some records are due) and a message in the bar (the record file
# changed by another program, which the bar offers to read again). Each picture is taken on a fresh X
# server (1920x1080) with a window manager (openbox) and a tray (trayer) when
# they are installed, from a fresh record folder, so every run is a first run.
# Usage: scripts/screenshots.sh <folder for the PNGs> [path to pellaro]
set -euo pipefail

out=${1:?usage: scripts/screenshots.sh <folder for the PNGs> [path to pellaro]}
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${2:-}
if [[ -z $exe ]]; then
    for candidate in "$root/build/run/src/app/pellaro" "$root/build/test/src/app/pellaro"; do
        [[ -x $candidate ]] && exe=$candidate && break
    done
fi
[[ -x $exe ]] || { echo "no pellaro built (./run.sh builds one), or name it as the second argument" >&2; exit 1; }
for tool in Xvfb xdotool import iconv; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh test installs it)" >&2; exit 1; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A sanitized build keeps quiet about what the killed program leaves.
export ASAN_OPTIONS=detect_leaks=0

work=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-shots.XXXXXX")
pids=()
stop_all() {
    for p in "${pids[@]}"; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

# 40 records: 4 due today, 3 overdue, the rest later or handled; Chinese
# accounts and remarks of several lengths.
make_records() {
    local i remind status remark
    for i in $(seq 1 40); do
        status=
        if ((i <= 4)); then
            remind=$(date +%Y/%-m/%-d)
        elif ((i <= 7)); then
            remind=$(date -d "-$((i * 5)) days" +%Y/%-m/%-d)
        else
            remind=$(date -d "+$((i % 9 + 1)) days" +%Y/%-m/%-d)
            ((i % 3 == 0)) && status=OK
        fi
        case $((i % 4)) in
        0) remark="周五前确认收货" ;;
        1) remark="" ;;
        2) remark="买家要求改地址，已联系快递，等回复后再发货" ;;
        3) remark="赠品" ;;
        esac
        printf '%s|%s|%s|%s|%s|%s\r\n' "$(date -d "-$((i % 12 + 3)) days" +%Y/%-m/%-d)" \
            "$((10000000 + i * 7919))" "店铺买家$i" "$remind" "$status" "$remark"
    done | iconv -f UTF-8 -t GB18030 >"$1/Data.txt"
}

window_shown() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
wait_window() {
    local tries=100 id
    while ((tries-- > 0)); do
        id=$(window_shown "$1")
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.2
    done
    return 1
}

for scale in 1 1.5 2; do
    for mode in first-run maximised; do
        mkfifo "$work/display"
        Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
        pids+=($!)
        read -r -t 20 display <"$work/display"
        rm "$work/display"
        export DISPLAY=:$display
        if command -v openbox >/dev/null; then
            openbox >/dev/null 2>&1 &
            pids+=($!)
            sleep 0.5
        fi
        if command -v trayer >/dev/null; then
            trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
            pids+=($!)
            sleep 0.5
        fi
        folder=$work/records-$scale-$mode
        mkdir -p "$folder"
        make_records "$folder"
        QT_SCALE_FACTOR=$scale "$exe" --data-folder "$folder" >"$work/pellaro.log" 2>&1 &
        pids+=($!)
        main=$(wait_window '^Pellaro$') || { cat "$work/pellaro.log" >&2; echo "no main window" >&2; exit 1; }
        wait_window '^检查结果$' >/dev/null || { echo "no results window" >&2; exit 1; }
        # Another program adds an order: the bar says so, and the main
        # window grows by it; 检查结果 keeps out of its way.
        height_of() { xwininfo -id "$main" | awk '/Height:/ {print $2}'; }
        before=$(height_of)
        printf '%s|%s|%s|%s||\r\n' "$(date +%Y/%-m/%-d)" 12121212 "新买家" "$(date -d '+7 days' +%Y/%-m/%-d)" \
            | iconv -f UTF-8 -t GB18030 >>"$folder/Data.txt"
        for _ in $(seq 50); do
            (($(height_of) > before)) && break
            sleep 0.2
        done
        if [[ $mode == maximised ]]; then
            if command -v wmctrl >/dev/null && command -v openbox >/dev/null; then
                wmctrl -i -r "$main" -b add,maximized_vert,maximized_horz
            else
                xdotool windowmove "$main" 0 0 windowsize "$main" 100% 100%
            fi
        fi
        sleep 2
        shot=$out/pellaro-x$scale-$mode.png
        import -window root "$shot"
        echo "$shot"
        stop_all
    done
done
