# Shared by the tests of the real program: a temporary folder for the program
# and its record file, clean-up, failure reports and polling. Source it after
# setting `exe` and `name`.

[[ -x $exe ]] || { echo "FAIL: no executable at $exe" >&2; exit 1; }
# Qt and fontconfig keep caches until exit; leak reports there are noise.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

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

fail() {
    echo "FAIL: $*" >&2
    if [[ -s $work/pellaro.log ]]; then
        echo "--- program output ---" >&2
        tail -n 40 "$work/pellaro.log" >&2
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
