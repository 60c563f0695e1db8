#!/usr/bin/env bash
# Runs a command under its own Xvfb. The server picks a free display itself
# (-displayfd), so tests started side by side, here or by other jobs on the
# machine, never race for one number as `xvfb-run -a` does. -noreset: by
# default the server resets whenever its last client leaves, and a client
# that connects during the reset is refused ("could not connect to display"),
# which tests that end one program and start the next hit now and then.
# The screen is 1280x1024 unless PELLARO_XVFB_SCREEN names another (1366x768).
# Usage: with_xvfb.sh <command> [arguments...]
set -euo pipefail

fifo_dir=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-xvfb.XXXXXX")
xvfb=
finish() {
    [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$fifo_dir"
}
trap finish EXIT

mkfifo "$fifo_dir/display"
Xvfb -displayfd 3 -screen 0 "${PELLARO_XVFB_SCREEN:-1280x1024}x24" -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/xvfb.log" &
xvfb=$!
display=
read -r -t 20 display <"$fifo_dir/display" || true
if [[ -z $display ]]; then
    echo "with_xvfb.sh: Xvfb did not start: $(cat "$fifo_dir/xvfb.log")" >&2
    exit 1
fi
# Wait until the server answers, and say so if it went away or never did.
answered=
for _ in $(seq 100); do
    xdpyinfo -display ":$display" >/dev/null 2>&1 && answered=1 && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        echo "with_xvfb.sh: Xvfb on :$display ended: $(cat "$fifo_dir/xvfb.log")" >&2
        exit 1
    fi
    sleep 0.1
done
if [[ -z $answered ]]; then
    echo "with_xvfb.sh: Xvfb on :$display did not answer in 10 s: $(cat "$fifo_dir/xvfb.log")" >&2
    exit 1
fi
export DISPLAY=:$display
status=0
"$@" || status=$?
exit $status
