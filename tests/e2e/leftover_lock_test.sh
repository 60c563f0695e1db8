#!/usr/bin/env bash
# What an earlier start can leave in the lock file's place: a named pipe makes
# the program say so and exit with status 1 instead of hanging; an empty lock
# file, as a power cut leaves it, is taken over and the program starts as usual;
# so is a lock file left by a copy whose process id now belongs to a Pellaro
# running on another folder (ids wrap), while that copy runs on untouched.
# Usage (under an X server, e.g. xvfb-run): leftover_lock_test.sh <path to pellaro>
set -euo pipefail

exe=${1:?usage: leftover_lock_test.sh <path to pellaro>}
name=leftover-lock
source "$(dirname "$0")/common.sh"

refused=
other=
trap 'cleanup; for p in $refused $other; do kill "$p" 2>/dev/null; done; true' EXIT

cp "$exe" "$work/pellaro"
printf '%s' "2026/1/5|11111|buyer|2099/1/1||" >"$work/Data.txt"
lock=$work/.pellaro.lock

# A named pipe: a message box, then status 1; the pipe is left for the user.
mkfifo "$lock"
"$work/pellaro" >"$work/refused.log" 2>&1 &
refused=$!
expect_refused_start "$refused" "$work/refused.log" "the start beside a named pipe"
refused=
[[ -p $lock ]] || fail "the named pipe was removed"

# An empty lock file: taken over, and then it names the running program.
rm "$lock"
: >"$lock"
"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!
shown() { xdotool search --onlyvisible --name '^Pellaro$' >/dev/null 2>&1; }
wait_for 20 shown || fail "the main window did not appear with an empty lock file present"
main=$(xdotool search --onlyvisible --pid "$pid" --name '^Pellaro$' | head -n 1)
[[ -n $main ]] || fail "the window shown is not the program's"
[[ $(head -n 1 "$lock") == "$pid" ]] || fail "the lock file does not name the program (it holds: $(head -c 80 "$lock" | od -c | head -n 3))"
end_program "$main"

# A Pellaro on another folder, and this folder's lock file naming it, as a
# crashed copy's would once its id was given to that one.
mkdir "$work/other"
"$work/pellaro" --data-folder "$work/other" >"$work/other.log" 2>&1 &
other=$!
# --all: without it xdotool matches either the process or the name.
# Its title names its folder, not the default one.
other_shown() { xdotool search --all --onlyvisible --pid "$other" --name '^Pellaro - ' >/dev/null 2>&1; }
wait_for 20 other_shown || fail "the copy on the other folder did not start"
cp "$work/other/.pellaro.lock" "$lock"
"$work/pellaro" >"$work/pellaro.log" 2>&1 &
pid=$!
mine() { xdotool search --all --onlyvisible --pid "$pid" --name '^Pellaro$' >/dev/null 2>&1; }
wait_for 20 mine || fail "a lock file naming a Pellaro on another folder kept the program from starting"
main=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Pellaro$' | head -n 1)
[[ $(head -n 1 "$lock") == "$pid" ]] || fail "the stale lock file was not taken over (it names $(head -n 1 "$lock"))"
[[ $(head -n 1 "$work/other/.pellaro.lock") == "$other" ]] || fail "the other folder's lock changed"
kill -0 "$other" || fail "the copy on the other folder ended"
end_program "$main"
xdotool windowkill "$(xdotool search --all --onlyvisible --pid "$other" --name '^Pellaro - ' | head -n 1)"
wait "$other" || true
other=
check_sanitizers "$work/other.log" "the copy on the other folder"
echo "PASS: a named pipe refused with a message, empty and stale lock files taken over, nothing leaked"
