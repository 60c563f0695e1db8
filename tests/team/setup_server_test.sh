#!/usr/bin/env bash
# scripts/team/setup-server.sh as a shop owner runs it (as root), against the
# throw-away server of tests/team/with_postgres.sh:
# - the agents and the owner log in over TLS from the network it opened,
#   checking the server's certificate (verify-full) against the CA file it
#   printed, with the passwords it printed; without TLS, with a wrong password
#   or with a name the certificate does not carry, they do not get in;
# - the server, listening on no address before, is restarted to listen;
# - no password is in any file, the server's log included (it logs every
#   statement here);
# - run again it changes nothing; --new-password, --add-agent and
#   --remove-agent (which cuts off the agent's open session) do their one
#   thing, and settings not given again stay; a new --name gets a new server
#   certificate from the same CA;
# - bad input is refused and changes nothing;
# - the cron line, run once, leaves a dump pg_restore reads, and keeps 14.
# Only 127.0.0.1 is ever connected to.
# Usage: tests/team/with_postgres.sh bash tests/team/setup_server_test.sh [ignored...]
set -euo pipefail
: "${PGHOST:?run under tests/team/with_postgres.sh}" "${PGPORT:?}" "${PGUSER:?}" "${PELLARO_TEST_PGCTL:?}"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: setup_server_test runs the set-up script as root, as a shop owner does"
    exit 0
fi

repo=$(cd "$(dirname "$0")/../.." && pwd)
setup=$repo/scripts/team/setup-server.sh
data=$PGHOST/data
server_user=$(stat -c %U "$data")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-setup-test.XXXXXX")
# The backups are written by the server's user, who must get through.
chmod 755 "$tmp"
held=
trap '[ -z "$held" ] || kill "$held" 2>/dev/null || true; rm -rf "$tmp"' EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); }
fail() {
    failed=$((failed + 1))
    printf 'FAIL: %s\n' "$*" >&2
}
check() {
    local what=$1
    shift
    if "$@"; then pass; else fail "$what"; fi
}
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}
superuser_sql() { psql -XAtq -v ON_ERROR_STOP=1 -d "${2:-postgres}" -c "$1"; }

cron_file=$tmp/cron.d/pellaro-backup
ca_file=$tmp/hand-out/pellaro-ca.crt
backups=$tmp/backups
setup_run() {
    bash "$setup" --pg-bin /usr/lib/postgresql/15/bin --data-dir "$data" --port "$PGPORT" \
        --socket-dir "$PGHOST" --run-as "$server_user" --superuser "$PGUSER" \
        --cron-file "$cron_file" --ca-out "$ca_file" --ca-key "$tmp/ca-private/ca.key" "$@"
}
# Runs the script; its output in $out. A failed run ends the test: nothing after it means anything.
must_run() {
    if ! out=$(setup_run "$@" 2>"$tmp/stderr"); then
        printf '%s\n' "$out" >&2
        cat "$tmp/stderr" >&2
        fail "setup-server.sh $* failed"
        echo "$passed passed, $failed failed"
        exit 1
    fi
}
# The password the table of the last run shows for a role.
password_of() { awk -v role="$1" '$1 == role { print $2; exit }' <<<"$out"; }
# connect USER PASSWORD [HOST [SSLMODE]]: over 127.0.0.1 whatever the name; prints who and whether TLS.
connect() {
    PGPASSWORD=$2 PGPASSFILE=/dev/null PGCONNECT_TIMEOUT=10 psql -XAtq \
        "host=${3:-127.0.0.1} hostaddr=127.0.0.1 port=$PGPORT dbname=pellaro user=$1 sslmode=${4:-verify-full} sslrootcert=$ca_file" \
        -c "SELECT current_user, ssl, has_schema_privilege('pellaro', 'USAGE') FROM pg_stat_ssl WHERE pid = pg_backend_pid()" 2>&1
}
logs_in() {
    local got
    got=$(connect "$@") || true
    [ "$got" = "$1|t|t" ] || { echo "  $1 over ${3:-127.0.0.1}: $got" >&2; return 1; }
}
# refused WORDS USER PASSWORD [HOST [SSLMODE]]: the connection fails, saying WORDS.
refused() {
    local words=$1 got
    shift
    if got=$(connect "$@"); then
        echo "  $1 got in: $got" >&2
        return 1
    fi
    grep -q -- "$words" <<<"$got" || { echo "  $1 was refused for another reason: $got" >&2; return 1; }
}
hba_block_first() { head -n 1 "$data/pg_hba.conf" | grep -q '^# >>> Pellaro'; }
hba_others_kept() { sed '/^# >>> Pellaro/,/^# <<< Pellaro/d' "$data/pg_hba.conf" | cmp -s - "$tmp/hba.orig"; }
hba_block_once() { [ "$(grep -c '^# >>> Pellaro' "$data/pg_hba.conf")" = 1 ]; }
mode_owner() { [ "$(stat -c '%a %U' "$1")" = "$2" ] || { echo "  $1: $(stat -c '%a %U' "$1"), not $2" >&2; return 1; }; }
unchanged_in_table() { awk -v role="$1" '$1 == role' <<<"$out" | grep -q unchanged; }
role_gone() { [ -z "$(superuser_sql "SELECT 1 FROM pg_roles WHERE rolname = '$1'")" ]; }
no_file_holds() {
    local hits
    hits=$(grep -rlF --devices=skip -- "$1" "$tmp" "$PGHOST" 2>/dev/null || true)
    [ -z "$hits" ] || { echo "  a password is in: $hits" >&2; return 1; }
}

# As a fresh Debian server: no TCP at all until the script opens it (a
# restart), and every statement logged, so a password sent as text would show.
superuser_sql "ALTER SYSTEM SET listen_addresses = ''" >/dev/null
superuser_sql "ALTER SYSTEM SET log_statement = 'all'" >/dev/null
"$PELLARO_TEST_PGCTL" restart >/dev/null
cp "$data/pg_hba.conf" "$tmp/hba.orig"

# ---- The first run ----
must_run --network 127.0.0.1/32 --listen 127.0.0.1 --name 127.0.0.1 --name localhost --backup-dir "$backups" kefu1 kefu2
first=$out
kefu1=$(password_of kefu1)
kefu2=$(password_of kefu2)
owner=$(password_of pellaro_owner)
check "the printed CA file is the one asked for" grep -qxF "CA 证书文件 / CA file: $ca_file" <<<"$first"
check "the PCs are told the server, port, database and encryption" \
    grep -q "服务器：    127.0.0.1（也可以填：localhost）" <<<"$first"
check "the port is printed" grep -q "端口：      $PGPORT\$" <<<"$first"
check "the encryption is printed" grep -q "加密：      验证服务器证书" <<<"$first"
for pw in "$kefu1" "$kefu2" "$owner"; do
    check "a generated password of 20 letters or more: '$pw'" grep -qE '^[A-Za-z0-9]{20,}$' <<<"$pw"
done
check "each role has a password of its own" test "$kefu1" != "$kefu2" -a "$kefu1" != "$owner"
check "kefu1 logs in over TLS, the server's certificate checked" logs_in kefu1 "$kefu1"
check "kefu2 logs in" logs_in kefu2 "$kefu2"
check "the owner logs in" logs_in pellaro_owner "$owner"
check "the certificate names localhost too" logs_in kefu1 "$kefu1" localhost
check "a name not on the certificate is refused" refused "does not match host name" kefu1 "$kefu1" db.example.invalid
check "no TLS, no entry" refused "no encryption" kefu1 "$kefu1" 127.0.0.1 disable
check "a wrong password is refused" refused "password authentication failed" kefu1 "wrong-$kefu1"
check "the schema belongs to the owner" test "$(superuser_sql "SELECT nspowner::regrole FROM pg_namespace WHERE nspname = 'pellaro'" pellaro)" = pellaro_owner
check "the server's key is its owner's alone" mode_owner "$data/pellaro-server.key" "600 $server_user"
check "the server's certificate is its owner's alone" mode_owner "$data/pellaro-server.crt" "600 $server_user"
check "the CA's key is root's alone" mode_owner "$tmp/ca-private/ca.key" "600 root"
check "pg_hba.conf: the block comes first" hba_block_first
check "pg_hba.conf: the other lines are kept" hba_others_kept
for pw in "$kefu1" "$kefu2" "$owner"; do
    check "the password is in no file, nor in the server's log" no_file_holds "$pw"
done

# ---- Again, the same: nothing changes ----
cp "$ca_file" "$tmp/ca.before"
cp "$data/pellaro-server.crt" "$tmp/crt.before"
cp "$data/pg_hba.conf" "$tmp/hba.before"
cp "$cron_file" "$tmp/cron.before"
must_run --network 127.0.0.1/32 --listen 127.0.0.1 --name 127.0.0.1 --name localhost --backup-dir "$backups" kefu1 kefu2
for role in kefu1 kefu2 pellaro_owner; do
    check "run again, $role's password is kept" unchanged_in_table "$role"
done
check "run again, kefu1's password still works" logs_in kefu1 "$kefu1"
check "run again, the owner's password still works" logs_in pellaro_owner "$owner"
check "run again, the CA file is the same" cmp -s "$ca_file" "$tmp/ca.before"
check "run again, the server's certificate is the same" cmp -s "$data/pellaro-server.crt" "$tmp/crt.before"
check "run again, pg_hba.conf is the same" cmp -s "$data/pg_hba.conf" "$tmp/hba.before"
check "run again, the cron file is the same" cmp -s "$cron_file" "$tmp/cron.before"

# ---- A new password and a new agent, with nothing else given ----
must_run --new-password kefu1 --add-agent kefu3
new_kefu1=$(password_of kefu1)
kefu3=$(password_of kefu3)
check "--new-password prints a new password" test -n "$new_kefu1" -a "$new_kefu1" != "$kefu1"
check "the new password works" logs_in kefu1 "$new_kefu1"
check "the old one no longer does" refused "password authentication failed" kefu1 "$kefu1"
check "kefu2 kept hers" logs_in kefu2 "$kefu2"
check "--add-agent: kefu3 logs in" logs_in kefu3 "$kefu3"
check "no --network: pg_hba.conf stays" cmp -s "$data/pg_hba.conf" "$tmp/hba.before"
check "no --backup-dir: the backups stay where they were" cmp -s "$cron_file" "$tmp/cron.before"
check "no --name: the certificate stays" cmp -s "$data/pellaro-server.crt" "$tmp/crt.before"

# ---- Removing an agent cuts off the session it has open ----
PGPASSWORD=$kefu3 PGPASSFILE=/dev/null timeout 60 psql -XAtq \
    "host=127.0.0.1 port=$PGPORT dbname=pellaro user=kefu3 sslmode=verify-full sslrootcert=$ca_file" \
    -c 'SELECT pg_sleep(50)' >/dev/null 2>&1 &
held=$!
kefu3_in() { [ -n "$(superuser_sql "SELECT 1 FROM pg_stat_activity WHERE usename = 'kefu3'")" ]; }
check "kefu3's session is open" wait_for 20 kefu3_in
must_run --remove-agent kefu3
held_gone() { ! kill -0 "$held" 2>/dev/null; }
check "--remove-agent: kefu3's open session ends" wait_for 20 held_gone
held=
check "--remove-agent: kefu3's role is gone" role_gone kefu3
# No longer an agent, the role meets the test server's own lines below the block.
check "--remove-agent: kefu3 cannot log in" refused 'password authentication failed\|role "kefu3" does not exist' kefu3 "$kefu3"
check "--remove-agent: kefu2 still can" logs_in kefu2 "$kefu2"
must_run --remove-agent kefu3
check "removing an agent that is gone says so and succeeds" grep -q "no agent kefu3" <<<"$out"

# ---- A new name: a new certificate from the same CA, so the PCs keep their CA file ----
must_run --name db.shop.test
check "a new --name: the CA file is the same" cmp -s "$ca_file" "$tmp/ca.before"
differs() { ! cmp -s "$1" "$2"; }
check "a new --name: a new server certificate" differs "$data/pellaro-server.crt" "$tmp/crt.before"
check "a new --name: the PCs reach the server by it" logs_in kefu2 "$kefu2" db.shop.test
check "a new --name: and by the names it had" logs_in kefu2 "$kefu2" localhost

# ---- Bad input: a clear refusal, and nothing changed ----
state() {
    cat "$data/pg_hba.conf" "$data/postgresql.auto.conf" "$cron_file"
    superuser_sql "SELECT string_agg(rolname || ':' || coalesce(rolpassword, ''), ',' ORDER BY rolname) FROM pg_authid"
}
state >"$tmp/state.before"
while IFS='|' read -r words args; do
    read -ra argv <<<"$args"
    if setup_run "${argv[@]}" >"$tmp/bad.out" 2>"$tmp/bad.err"; then
        fail "setup-server.sh $args succeeded"
    else
        check "setup-server.sh $args says: $words" grep -qF -- "$words" "$tmp/bad.err"
    fi
    state >"$tmp/state.after"
    check "setup-server.sh $args changed nothing" cmp -s "$tmp/state.before" "$tmp/state.after"
done <<'EOF'
the owner's account pellaro_owner cannot be removed|--remove-agent pellaro_owner
pellaro is not an agent|--remove-agent pellaro
pellaro is a superuser and cannot be an agent|--add-agent pellaro
network '192.168.1.0/33' is not valid|--network 192.168.1.0/33 kefu1
network '127.0.0.1' is not valid|--network 127.0.0.1 kefu1
account name 'kefu-1' is not usable|kefu-1
server name 'db_shop.lan' is not valid|--name db_shop.lan kefu1
--new-password nobody: no such agent|--new-password nobody
unknown option --netwerk|--netwerk 127.0.0.1/32
option --network needs a value|kefu1 --network
EOF

# ---- The nightly backup ----
job=$(grep -E '^[0-9*]' "$cron_file" || true)
read -r _ _ _ _ _ job_user job_command <<<"$job"
check "one cron line" test "$(grep -cE '^[0-9*]' "$cron_file")" = 1
check "the cron line runs pg_dump of the database pellaro" grep -qE 'pg_dump .*-Fc.* pellaro( |$)' <<<"$job_command"
check "the cron line runs as the server's user" test "$job_user" = "$server_user"
# cron ends the command at an unescaped % and feeds the rest to it as input.
no_bare_percent() { ! grep -qE '(^|[^\])%' <<<"$1"; }
check "no % that cron would take for a line break" no_bare_percent "$job_command"
# Fifteen older copies: after tonight's, the last 14 stay.
for day in $(seq -w 1 15); do
    runuser -u "$server_user" -- touch "$backups/pellaro-202001$day-023000.dump"
done
if (cd / && runuser -u "$server_user" -- env -i PATH=/usr/bin:/bin sh -c "${job_command//\\%/%}") 2>"$tmp/cron.err"; then
    pass
else
    fail "the cron line failed: $(cat "$tmp/cron.err")"
fi
newest=$(find "$backups" -name 'pellaro-2*.dump' ! -name 'pellaro-2020*' | head -n 1)
check "the cron line made a dump" test -n "$newest"
restorable() { pg_restore -l "$1" | grep -q "SCHEMA - pellaro"; }
check "pg_restore reads the dump" restorable "$newest"
check "14 copies are kept" test "$(find "$backups" -name 'pellaro-*.dump' | wc -l)" = 14
check "the oldest went" test ! -e "$backups/pellaro-20200101-023000.dump" -a ! -e "$backups/pellaro-20200102-023000.dump"
check "no half-written dump is left" test -z "$(find "$backups" -name '*.part')"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
