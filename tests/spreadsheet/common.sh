# Shared by the spreadsheet round trips: a work folder removed at the end,
# fail(), and run(), which starts the program without a screen with the
# given arguments (and `extra_args` before them) and keeps its status,
# output and errors, failing on any sanitizer report. Source it after
# setting `exe`.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
command -v soffice >/dev/null || fail "LibreOffice is missing: scripts/setup.sh test installs libreoffice-calc-nogui"
/usr/bin/python3 -c 'import uno' 2>/dev/null || fail "python3-uno is missing: scripts/setup.sh test installs it"

extra_args=()
run() {
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= "$exe" "${extra_args[@]}" "$@" >"$work/out" 2>"$work/err" \
        || status=$?
    out=$(cat "$work/out")
    err=$(cat "$work/err")
    if grep -q 'ERROR: \(Address\|Leak\|Undefined\)Sanitizer\|runtime error:' "$work/err"; then
        fail "pellaro $* reported a sanitizer error: $err"
    fi
}

csv_filter='Text - txt - csv (StarCalc)'
# Comma, double quote, the encoding (76 UTF-8, 85 GB18030), data from line 1.
utf8_options='44,34,76,1'
gb_options='44,34,85,1'
