#!/usr/bin/env bash
# tests/team/with_postgres.sh removes its server however the command ends:
# - the command stopped and started the server (a new postmaster.pid), then failed;
# - the script got a TERM while the command was starting the server again;
# - the script was killed with SIGKILL (a test runner's timeout), after a restart.
# After each, no process of that server may run and its folder must be gone.
set -euo pipefail

wrapper=$(dirname "$0")/with_postgres.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The processes still working in or naming a server folder.
left_in() {
    {
        find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "$1*" 2>/dev/null
        grep -laE -- "$1/dat[a]" /proc/[0-9]*/cmdline 2>/dev/null || true
    } | cut -d/ -f3 | sort -u
}

# Waits up to 15 s for the server of `case` to be gone, folder and processes.
check_removed() {
    local case=$1 dir
    dir=$(cat "$work/$case.dir" 2>/dev/null) || {
        echo "FAIL $case: the command never ran"
        failures=$((failures + 1))
        return
    }
    local deadline=$((SECONDS + 15)) left
    while :; do
        left=$(left_in "$dir")
        [[ -z $left && ! -e $dir ]] && break
        if ((SECONDS >= deadline)); then
            echo "FAIL $case: $dir still there (processes: ${left:-none}; folder: $([[ -e $dir ]] && echo kept || echo gone))"
            failures=$((failures + 1))
            # Not left behind by this test either.
            [[ -z $left ]] || kill -KILL $left 2>/dev/null || true
            return
        fi
        sleep 0.2
    done
    echo "ok $case"
}

# 1. Restarted by the command, which then fails.
# shellcheck disable=SC2016
status=0
bash "$wrapper" bash -c '
    echo "$PGHOST" >"$1"
    "$PELLARO_TEST_PGCTL" stop -m fast >/dev/null
    "$PELLARO_TEST_PGCTL" start >/dev/null
    exit 3' _ "$work/restart-fails.dir" || status=$?
[[ $status == 3 ]] || {
    echo "FAIL restart-fails: the script ended with $status, not the command's 3"
    failures=$((failures + 1))
}
check_removed restart-fails

# 2. A TERM while the command starts the server again.
# shellcheck disable=SC2016
bash "$wrapper" bash -c '
    echo "$PGHOST" >"$1"
    "$PELLARO_TEST_PGCTL" stop -m fast >/dev/null
    "$PELLARO_TEST_PGCTL" start >/dev/null &
    kill -TERM "$PPID"
    wait' _ "$work/term-during-start.dir" || true
check_removed term-during-start

# 3. SIGKILL, after a restart: no trap runs.
# shellcheck disable=SC2016
bash "$wrapper" bash -c '
    echo "$PGHOST" >"$1"
    "$PELLARO_TEST_PGCTL" stop -m fast >/dev/null
    "$PELLARO_TEST_PGCTL" start >/dev/null
    touch "$1.up"
    # Ends once the test has looked (the kill orphans it), or after a minute.
    for _ in $(seq 300); do [ -e "$1.up" ] || exit 0; sleep 0.2; done' _ "$work/sigkill.dir" &
killed=$!
deadline=$((SECONDS + 30))
until [[ -e $work/sigkill.dir.up ]] || ((SECONDS >= deadline)); do sleep 0.2; done
{
    kill -KILL "$killed"
    wait "$killed"
} 2>/dev/null || true
check_removed sigkill
rm -f "$work/sigkill.dir.up"

echo "$((3 - failures)) passed, $failures failed"
((failures == 0))
