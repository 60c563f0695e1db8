# Shared by the tests of the real program: a temporary folder for the program
# and its record file, clean-up, failure reports, polling, and ending the
# program with a check for leaks and other sanitizer reports. Source it after
# setting `exe` and `name`.

[[ -x $exe ]] || { echo "FAIL: no executable at $exe" >&2; exit 1; }
# Leaks are checked when the program exits. Some system libraries keep memory
# until exit on purpose; tests/lsan.supp names them. CTest passes the same.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/lsan.supp:print_suppressions=0}

work=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-$name.XXXXXX")
pid=
cleanup() {
    if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Fails with a message; `log` names the program output to show with it.
log=$work/pellaro.log
fail() {
    echo "FAIL: $*" >&2
    if [[ -s $log ]]; then
        echo "--- program output ($(basename "$log")) ---" >&2
        cat "$log" >&2
    fi
    exit 1
}

# Polls a command every 0.2 s until it succeeds or `seconds` have passed.
wait_for() {
    local seconds=$1
    shift
    local tries=$((seconds * 5))
    while ((tries-- > 0)); do
        "$@" && return 0
        [[ -n $pid ]] && ! kill -0 "$pid" 2>/dev/null && fail "the program ended early"
        sleep 0.2
    done
    return 1
}

# The id of the one visible window whose name matches, in $win.
find_window() {
    win=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1)
    [[ -n $win ]]
}

# Fails when the log of a program that has exited holds a sanitizer report:
# memory never freed, a memory error or undefined behaviour.
check_sanitizers() {
    log=$1
    if grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$log"; then
        fail "a sanitizer reported a fault in $2"
    fi
    log=$work/pellaro.log
}

# A start that is turned away: waits for the message box of process $1,
# answers it, and checks that the process then exits with status 1 and a
# clean sanitizer log $2. $3 names it in failures.
expect_refused_start() {
    local refused=$1 log=$2 what=$3
    box_shown() { xdotool search --onlyvisible --pid "$refused" >/dev/null 2>&1; }
    wait_for 20 box_shown || fail "$what showed no message (the start may hang)"
    local box
    box=$(xdotool search --onlyvisible --pid "$refused" | head -n 1)
    xdotool windowfocus --sync "$box" && xdotool key Return
    for _ in $(seq 1 50); do
        kill -0 "$refused" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$refused" 2>/dev/null && fail "$what did not exit after its message"
    local status=0
    wait "$refused" || status=$?
    check_sanitizers "$log" "$what"
    [[ $status -eq 1 ]] || fail "$what exited with status $status, not 1"
}

# Ends the program whose main window is $1 and checks what it left behind.
# No window manager runs to ask the window to close, so the X server drops the
# program's connection, as when the X session ends; Qt then calls exit(1),
# which runs the exit-time leak check.
end_program() {
    xdotool windowkill "$1" || fail "could not close the program's X connection"
    local tries=50
    while kill -0 "$pid" 2>/dev/null; do
        ((tries-- > 0)) || fail "the program did not exit when its X connection closed"
        sleep 0.2
    done
    local status=0
    wait "$pid" || status=$?
    pid=
    check_sanitizers "$work/pellaro.log" "the program"
    [[ $status -eq 1 ]] || fail "the program exited with status $status, not Qt's 1 for a lost X connection"
}

# Three records, none due (so no results window stands over the main window),
# in `lines` and as $work/Data.txt in GB18030 beside a copy of the program;
# `placed` and `later` are their record and reminder dates. The second has a
# Chinese account and a remark.
three_records_not_due() {
    later=$(date -d '+3 days' +%Y/%-m/%-d)
    placed=$(date -d '-4 days' +%Y/%-m/%-d)
    lines=("$placed|11111|aaa_buyer|$later||" "$placed|22222|李四|$later||备注" "$placed|33333|zeta_shop|$later||")
    cp "$exe" "$work/pellaro"
    printf '%s\r\n%s\r\n%s' "${lines[@]}" | iconv -f UTF-8 -t GB18030 >"$work/Data.txt"
}
