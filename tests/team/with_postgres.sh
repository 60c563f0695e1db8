#!/usr/bin/env bash
# Runs a command beside a throw-away PostgreSQL 15 server of its own, then
# removes the server, also when the command fails or the script is killed.
#
# Usage: tests/team/with_postgres.sh COMMAND [ARG...]
#
# The server listens only on a socket in a temporary folder (and on
# 127.0.0.1 at a free port, for tests that want TCP). The command gets:
#   PGHOST, PGPORT, PGUSER, PGDATABASE  libpq's own variables, so psql just works
#   PELLARO_TEST_DATABASE               the same as a postgresql:// address
#   PELLARO_TEST_TCP_DATABASE           the address over 127.0.0.1
#   PELLARO_TEST_PGCTL                  a script taking pg_ctl's command (stop, start)
#
# PostgreSQL refuses to run as root, so as root (CI) the server runs as the
# `postgres` user the Debian package makes, or as `nobody`.
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
if [ ! -x "$bin/initdb" ]; then
    echo "$0: PostgreSQL 15 is not installed (scripts/setup.sh test installs it)" >&2
    exit 1
fi
[ $# -gt 0 ] || {
    echo "usage: $0 COMMAND [ARG...]" >&2
    exit 2
}

dir=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/pellaro-pg.XXXXXX")")
chmod 755 "$dir"
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    owner=postgres
    id -u "$owner" >/dev/null 2>&1 || owner=nobody
    chown "$owner" "$dir"
    as_owner=(runuser -u "$owner" --)
fi

data=$dir/data
# Every process of our server, by its data folder: the postmaster and its
# backends work in it, pg_ctl and a starting postmaster name it. A server the
# command stopped and started again, or one still starting, is found too.
our_server() {
    # The pattern's brackets keep grep from finding itself.
    {
        find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "$data" 2>/dev/null
        grep -laE -- "${data%a}[a]" /proc/[0-9]*/cmdline 2>/dev/null
    } | cut -d/ -f3 | sort -u | grep -vx -e "$$" || true
}
remove_server() {
    if [ -f "$data/postmaster.pid" ]; then
        "${as_owner[@]}" "$bin/pg_ctl" -D "$data" -m immediate -w -t 10 stop >/dev/null 2>&1 || true
    fi
    local pids tries=0
    while pids=$(our_server) && [ -n "$pids" ] && [ $((tries += 1)) -le 100 ]; do
        # shellcheck disable=SC2086
        kill -KILL $pids 2>/dev/null || true
        sleep 0.1
    done
    rm -rf "$dir"
}
child=
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    [ -z "$child" ] || kill -TERM "$child" 2>/dev/null || true
    remove_server
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A free port on 127.0.0.1: the kernel picks one, which the server takes
# right after (a race with other programs is possible but rare).
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# Nothing here must outlive a crash, so nothing is synced to disk.
"${as_owner[@]}" "$bin/initdb" -D "$data" -U pellaro -E UTF8 --locale=C --auth=trust --no-sync >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    exit 1
}
cat >>"$data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 40
shared_buffers = 64MB
EOF

# pg_ctl as the server's owner, for tests that stop and start the server.
cat >"$dir/pgctl" <<EOF
#!/bin/sh
exec ${as_owner[*]} "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w "\$@"
EOF
chmod 755 "$dir/pgctl"

# A SIGKILL (a test runner's timeout) runs no trap: a watcher of its own
# session, out of this script's process tree, removes the server then. Its
# command line names no data folder, so that it never looks like the server.
cat >"$dir/guard" <<EOF
$(declare -p dir data bin as_owner)
$(declare -f our_server remove_server)
tail --pid=$$ -f /dev/null
remove_server
EOF
(cd / && setsid -f bash "$dir/guard" </dev/null >/dev/null 2>&1)

"$dir/pgctl" start >/dev/null || {
    cat "$dir/server.log" >&2
    exit 1
}

export PGHOST=$dir PGPORT=$port PGUSER=pellaro PGDATABASE=postgres
export PELLARO_TEST_DATABASE="postgresql://pellaro@/postgres?host=$dir&port=$port"
export PELLARO_TEST_TCP_DATABASE="postgresql://pellaro@127.0.0.1:$port/postgres"
export PELLARO_TEST_PGCTL=$dir/pgctl

# Not exec: the trap removes the server when the command ends. In the
# background with wait, because bash runs a trap only after the foreground
# command ends: a TERM must end the command and remove the server now.
"$@" <&0 &
child=$!
wait "$child"
