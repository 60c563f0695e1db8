# Starts Openbox on the test's X server, for tests of which window has the
# keyboard or stays on top: only a window manager decides those as a desktop
# does. Source it after common.sh (the e2e one or the Windows one): it uses
# fail, wait_for, cleanup and $work, and ends Openbox before the clean-up.

command -v openbox >/dev/null || fail "openbox is not installed (scripts/setup.sh test installs it)"
wm=
stop_wm() {
    [[ -n $wm ]] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
    cleanup
}
trap stop_wm EXIT
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_for 10 wm_running || fail "openbox did not start: $(cat "$work/openbox.log")"
