#!/usr/bin/env bash
# Turns on TLS in the throw-away server of tests/team/with_postgres.sh as a
# shop would, then runs a command: a CA of the test's own, a server
# certificate it signs for 127.0.0.1 and localhost, `ssl = on`, and TCP from
# 127.0.0.1 only over TLS with a password (scram-sha-256). The local socket
# stays as it was, so psql still just works.
#
# Usage (under with_postgres.sh): tests/team/with_tls.sh COMMAND [ARG...]
# The command gets, beside with_postgres.sh's variables:
#   PELLARO_TEST_TLS_DIR       a folder with ca.crt, other-ca.crt (a CA the
#                              server's certificate is not from) and pgpass
#                              (libpq's password file, mode 600)
#   PELLARO_TEST_TLS_PASSWORD  the password of the user pellaro
#   PELLARO_TEST_TLS_DATABASE  postgresql://pellaro@127.0.0.1:PORT/postgres,
#                              without any ssl option
#   PGPASSFILE                 the password file above
set -euo pipefail
: "${PGHOST:?run under tests/team/with_postgres.sh}" "${PGPORT:?}"
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
command -v openssl >/dev/null || { echo "$0: openssl is missing" >&2; exit 1; }

# with_postgres.sh keeps the server's data folder beside its socket.
data=$PGHOST/data
tls=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-tls.XXXXXX")
trap 'rm -rf "$tls"' EXIT

make_ca() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj "/CN=$2" -keyout "$tls/$1.key" -out "$tls/$1.crt" 2>>"$tls/openssl.log"
}
{
    make_ca ca "Pellaro test shop CA"
    make_ca other-ca "Someone else's CA"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
        -keyout "$tls/server.key" -out "$tls/server.csr" 2>>"$tls/openssl.log"
    printf 'subjectAltName = IP:127.0.0.1, DNS:localhost\n' >"$tls/san.ext"
    openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.crt" -CAkey "$tls/ca.key" -CAcreateserial \
        -days 2 -extfile "$tls/san.ext" -out "$tls/server.crt" 2>>"$tls/openssl.log"
} || { cat "$tls/openssl.log" >&2; echo "$0: could not make the test certificates" >&2; exit 1; }

# The server reads its key only when its owner alone can (PostgreSQL's rule).
owner=$(stat -c %u "$data")
install -m 600 -o "$owner" "$tls/server.key" "$data/server.key"
install -m 644 -o "$owner" "$tls/server.crt" "$data/server.crt"
rm -f "$tls/ca.key" "$tls/other-ca.key" "$tls/server.key"

password=tls-$RANDOM$RANDOM
psql -XAtq -v ON_ERROR_STOP=1 >/dev/null <<EOF
ALTER SYSTEM SET ssl = on;
ALTER SYSTEM SET ssl_cert_file = 'server.crt';
ALTER SYSTEM SET ssl_key_file = 'server.key';
SET password_encryption = 'scram-sha-256';
ALTER USER pellaro PASSWORD '$password';
EOF
hba=$data/pg_hba.conf
{
    printf 'hostnossl all all 127.0.0.1/32 reject\n'
    printf 'hostssl all all 127.0.0.1/32 scram-sha-256\n'
    cat "$hba"
} >"$hba.new"
chown "$owner" "$hba.new"
mv "$hba.new" "$hba"
psql -XAtq -c 'SELECT pg_reload_conf()' >/dev/null
tls_up() { [ "$(psql -XAtq -c 'SHOW ssl')" = on ]; }
# The reload is asynchronous: poll until TLS is on, for 5 s at most.
timeout 5 bash -c "until $(declare -f tls_up); tls_up; do sleep 0.1; done" \
    || { echo "$0: the server did not turn TLS on" >&2; exit 1; }

# libpq matches a line by the name in the address, not where it connects.
printf '%s:%s:*:pellaro:%s\n' 127.0.0.1 "$PGPORT" "$password" localhost "$PGPORT" "$password" >"$tls/pgpass"
chmod 600 "$tls/pgpass"
export PELLARO_TEST_TLS_DIR=$tls PELLARO_TEST_TLS_PASSWORD=$password PGPASSFILE=$tls/pgpass
export PELLARO_TEST_TLS_DATABASE="postgresql://pellaro@127.0.0.1:$PGPORT/postgres"
"$@"
