# Shared by the tests of the Windows program under Wine: a fresh Wine prefix
# with a Chinese font, the portable zip unpacked into it, starting and ending
# pellaro.exe, polling, failure reports and screenshots. Source it after
# setting `zip`, `hold` (hold_file.exe) and `name`, under an X server
# (tests/e2e/with_xvfb.sh). Wine has no accessibility bus: the tests drive
# the windows with keys, find them by title and check the record file.

fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/*.log; do
        [[ -s $f ]] || continue
        echo "--- $(basename "$f") ---" >&2
        tail -n 40 "$f" >&2
    done
    exit 1
}

[[ -f $zip ]] || { echo "FAIL: no Windows zip at $zip (scripts/windows/build.sh makes it)" >&2; exit 1; }
command -v wine >/dev/null || { echo "FAIL: wine is missing (scripts/setup.sh windows installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-win-$name.XXXXXX")
# Screenshots stay after the test, for a person to look at.
shots=${PELLARO_SHOTS:-${TMPDIR:-/tmp}/pellaro-windows-shots}
mkdir -p "$shots"

# Wine turns the command line from UTF-8 into the wide Windows one.
export LANG=C.UTF-8
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer: the program needs neither. No menu builder:
# the installer's shortcuts would become menu entries in the real home.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
pid=
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
    fi
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Polls a command every 0.2 s until it succeeds or `seconds` have passed.
wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 5))
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.2
    done
    return 1
}

# The id of the one visible window whose title matches, in $win.
find_window() {
    win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [[ -n $win ]]
}
window_titles() {
    local w
    for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        printf '[%s] ' "$(xdotool getwindowname "$w")"
    done
}
count_windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l; }

wineboot -i >"$work/wineboot.log" 2>&1 || fail "wineboot could not make a Wine prefix"
# A Chinese font registered in the prefix, as on a Chinese Windows.
font=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
[[ -f $font ]] || fail "no Chinese font at $font (Debian: fonts-noto-cjk)"
cp "$font" "$WINEPREFIX/drive_c/windows/Fonts/"
wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v 'Noto Sans CJK SC (TrueType)' \
    /t REG_SZ /d NotoSansCJK-Regular.ttc /f >>"$work/wineboot.log" 2>&1 || fail "could not register the font"

# The zip unpacked as a user would: C:\Pellaro\pellaro-<version>-windows-x64.
unzip -q "$zip" -d "$WINEPREFIX/drive_c/Pellaro" || fail "could not unzip $zip"
app=$(dirname "$(find "$WINEPREFIX/drive_c/Pellaro" -name pellaro.exe | head -n 1)")
[[ -f $app/pellaro.exe ]] || fail "the zip has no pellaro.exe"
app_win='C:\Pellaro\'$(basename "$app")

# Starts pellaro.exe (the zip's, or $exe) with the given arguments; its pid
# in $pid.
start_pellaro() {
    wine "${exe:-$app/pellaro.exe}" "$@" >>"$work/pellaro.log" 2>&1 &
    pid=$!
}

# Gives a window the keyboard. No window manager runs, and Wine moves the
# focus to one of its windows on a click, not on X's focus requests: click
# at DX, DY inside it (default: low in the middle, where a short list is
# empty).
focus_window() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + ${2:-WIDTH / 2})) $((Y + ${3:-HEIGHT - 60})) click 1
    sleep 0.5
}

# The main window, with the keyboard.
main_window() {
    wait_for 60 find_window '^Pellaro' || fail "the main window did not appear within 60 s"
    main=$win
    sleep 0.5
    focus_window "$main"
}

# Closes a window as its close box would: Alt+F4 reaches the program as the
# system's close command.
close_window() {
    focus_window "$1"
    xdotool key --clearmodifiers alt+F4
}

# A visible window other than the main one whose title matches, in $win.
find_other_window() {
    win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$main" | head -n 1)
    [[ -n $win ]]
}

# Ends the program through its main window and waits for it to exit. Windows
# always has a tray, so the first close asks whether to hide the window there
# (留在托盘, the default, 退出程序, 取消): Tab moves from the default to
# 退出程序, and Space presses it (the answer is kept for the next close).
end_program() {
    close_window "$main"
    if wait_for 10 find_other_window '^Pellaro$'; then
        focus_window "$win" 20 10
        xdotool key --clearmodifiers Tab space
    fi
    if ! wait_for 20 bash -c "! kill -0 $pid 2>/dev/null"; then
        screenshot not-closed
        fail "the program did not exit when its main window closed; windows shown: $(window_titles)"
    fi
    wait "$pid" 2>/dev/null || true
    pid=
}

screenshot() {
    import -window "${2:-root}" "$shots/$1.png" 2>/dev/null || echo "note: no screenshot $1" >&2
}

# Waits until the screen (or window $2) has stopped changing, for 10 s at
# most: Wine draws a window's changes a moment after they are made. Then
# takes the screenshot named $1.
screen_still() {
    import -window "${2:-root}" "$work/still-b.png" 2>/dev/null || return 1
    cmp -s "$work/still-a.png" "$work/still-b.png" && return 0
    mv "$work/still-b.png" "$work/still-a.png"
    return 1
}
settled_screenshot() {
    rm -f "$work/still-a.png"
    wait_for 10 screen_still "${2:-root}" || true
    screenshot "$@"
}

# One record, not due, as Data.txt beside pellaro.exe (or as the file
# named): `old`; `today` and `due` (a week later) for the record an add makes.
one_record_not_due() {
    today=$(date +%Y/%-m/%-d)
    due=$(date -d '+7 days' +%Y/%-m/%-d)
    old="2026/1/5|11111|old_buyer|2099/1/1||"
    mkdir -p "$(dirname "${1:-$app/Data.txt}")"
    printf '%s' "$old" >"${1:-$app/Data.txt}"
}

# Adds a record in the main window by keyboard: Alt+A opens 填加任务, a QQ
# number is typed, a Chinese WangWang account and remark pasted, Tab passes
# 保存并继续 to reach 填加 and Space adds and closes the dialog. The line it
# should make is in $expected (one_record_not_due sets today and due).
add_by_keyboard() {
    xdotool key --clearmodifiers alt+a
    if ! wait_for 15 find_window '^填加任务$'; then
        focus_window "$main"
        xdotool key --clearmodifiers alt+a
        wait_for 15 find_window '^填加任务$' || fail "Alt+A did not open \"填加任务\""
    fi
    local dialog=$win
    focus_window "$dialog" 20 10
    xdotool type --delay 60 20261217
    xdotool key Tab
    paste 买家
    xdotool type --delay 60 w1
    # Past the day choice (7 days), which Tab reaches before the remark.
    xdotool key Tab Tab
    paste 周五前确认
    screenshot "windows-add-dialog-$name"
    xdotool key Tab Tab space
    expected="$today|20261217|买家w1|$due||周五前确认"
    wait_for 15 bash -c "! xdotool search --onlyvisible --name '^填加任务$' >/dev/null 2>&1" \
        || fail "\"填加任务\" stayed open after 填加"
}
# Puts text on the clipboard and pastes it with Ctrl+V. The edit box reads
# the clipboard while it handles the key, before the keys typed after it.
paste() {
    printf '%s' "$1" | xclip -selection clipboard || fail "could not put text on the clipboard"
    clipboard_holds() { [[ $(xclip -o -selection clipboard 2>/dev/null) == "$1" ]]; }
    wait_for 5 clipboard_holds "$1" || fail "the clipboard does not hold \"$1\""
    xdotool key --clearmodifiers ctrl+v
}

# The record file's lines, in UTF-8 without CR.
file_lines() { iconv -f GB18030 -t UTF-8 "$1" | tr -d '\r'; }

# A record file as the program writes it: GB18030, CR LF between records and
# none after the last, five separators in every line.
check_file_shape() {
    local f=$1
    iconv -f GB18030 -t UTF-8 "$f" >/dev/null 2>&1 || fail "$f is not GB18030"
    local lf cr
    lf=$(tr -cd '\n' <"$f" | wc -c)
    cr=$(tr -cd '\r' <"$f" | wc -c)
    [[ $lf -eq $cr && $(grep -c $'\r$' "$f" || true) -eq $lf ]] || fail "$f: its line breaks are not all CR LF"
    [[ $(tail -c 1 "$f" | od -An -tx1 | tr -d ' ') != 0a ]] || fail "$f ends with a line break"
    while IFS= read -r line; do
        local bars=${line//[^|]/}
        [[ ${#bars} -eq 5 ]] || fail "$f: a line without five separators: $line"
    done < <(file_lines "$f")
}
