#!/usr/bin/env bash
# Sets up a shop's PostgreSQL server for Pellaro's team mode on Debian 12, for
# a shop owner who is no database administrator. Run as root, e.g.
#
#   sudo scripts/team/setup-server.sh --network 192.168.1.0/24 \
#        --name db.shop.lan --name 192.168.1.10 kefu1 kefu2 kefu3
#
# It installs PostgreSQL when missing, makes the database, the owner's role and
# an agent's role for each name (scripts/team/create-role.sql), with generated
# passwords printed once at the end and kept in no file; lets the shop's
# network in over TLS with a password only; makes a CA of the shop's own and a
# server certificate; and backs the database up every night. Running it again
# adds what is missing and keeps what is there: existing passwords, the CA the
# PCs already have, settings not given again. --help lists the options.
# The Chinese texts use Chinese quotation marks, and the SQL $$-quoted strings.
# shellcheck disable=SC1111,SC2016
set -Eeuo pipefail

me=setup-server.sh
script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
    cat <<'EOF'
用法 / Usage: sudo setup-server.sh [OPTION...] [AGENT...]

为 Pellaro 的团队模式准备这台 Debian 12 服务器上的 PostgreSQL：需要时安装它，
建立数据库、店主账号和每位客服的账号（密码自动生成，只在最后显示一次），只允许
店里的网络通过加密连接和密码访问，并且每晚备份数据库。可以重复运行：缺的补上，
已有的密码不变。

Sets up this machine's PostgreSQL for Pellaro's team mode: installs it when
missing, makes the database, the owner's account and an account for each AGENT
(generated passwords, printed once at the end), lets the shop's network in over
TLS with a password only, and backs the database up every night. Safe to run
again: it adds what is missing and keeps existing passwords and settings that
are not given again.

Accounts 账号:
  AGENT...               agents' accounts to make, e.g. kefu1 kefu2
  --add-agent NAME       the same, one name (repeatable)
  --remove-agent NAME    remove an agent's account (repeatable; never the owner's)
  --new-password ROLE    give ROLE (an agent or the owner) a new password (repeatable)
  --database NAME        the database (default pellaro)
  --owner NAME           the owner's account, which makes the tables (default pellaro_owner)

Network and TLS 网络和加密:
  --network CIDR         the shop's network let in, e.g. 192.168.1.0/24 (repeatable)
  --listen ADDRESSES     the server's listen_addresses (default '*' once --network is given)
  --name NAME            a host name or IP address the PCs use for this server; it
                         goes in the server's certificate (repeatable; default: this
                         machine's name and addresses, or the certificate's names)
  --ca-out FILE          the CA file to copy to each PC (default /root/pellaro-ca.crt)
  --ca-key FILE          the CA's private key, root only (default /etc/pellaro/ca.key)

Backups 备份:
  --backup-dir DIR       nightly backups, the last 14 kept (default /var/backups/pellaro)
  --cron-file FILE       the cron file that runs them (default /etc/cron.d/pellaro-backup)

Another server than Debian's cluster 15/main 其他服务器:
  --pg-bin DIR           PostgreSQL's programs (default /usr/lib/postgresql/15/bin)
  --data-dir DIR         the cluster's data folder (postgresql.conf, pg_hba.conf); it is
                         restarted with pg_ctl -D DIR when a setting needs it
  --port N               its port (default: the cluster's, or 5432)
  --socket-dir DIR       its socket folder (default /var/run/postgresql)
  --run-as USER          the system user that owns the cluster (default postgres)
  --superuser ROLE       the database superuser to work as (default: the --run-as name)
  --no-restart           never restart the server; say so when it needs one
  -h, --help             this text

Options not given again keep what an earlier run set up (the network, the
certificate's names, the backups).
EOF
}

say() { printf '%s\n' "$@"; }
step() { printf '\n==> %s\n' "$1"; }
# die 中文 English [detail...]
die() {
    printf '%s: 错误：%s\n%s: error: %s\n' "$me" "$1" "$me" "$2" >&2
    [ $# -le 2 ] || printf '  %s\n' "${@:3}" >&2
    exit 1
}
warn() { printf '%s: 注意：%s\n%s: warning: %s\n' "$me" "$1" "$me" "$2" >&2; }
on_error() {
    printf '%s: 错误：第 %s 行的命令失败，见上面的信息。\n%s: error: the command on line %s failed, see above.\n' \
        "$me" "$1" "$me" "$1" >&2
}
trap 'on_error $LINENO' ERR

# ---- Options ---------------------------------------------------------------

db=pellaro
owner=pellaro_owner
agents=()
removals=()
new_passwords=()
networks=()
listen=
names=()
ca_out=/root/pellaro-ca.crt
ca_key=/etc/pellaro/ca.key
backup_dir=
cron_file=/etc/cron.d/pellaro-backup
pg_bin=/usr/lib/postgresql/15/bin
pg_bin_given=
data_dir=
port=
socket_dir=/var/run/postgresql
run_as=postgres
superuser=
no_restart=

need_value() {
    [ "$2" -ge 2 ] || die "选项 $1 后面要跟一个值" "option $1 needs a value"
}
while [ $# -gt 0 ]; do
    opt=$1
    value=
    case $opt in
    --*=*)
        value=${opt#*=}
        opt=${opt%%=*}
        set -- "$opt" "$value" "${@:2}"
        ;;
    esac
    case $opt in
    -h | --help) usage; exit 0 ;;
    --no-restart) no_restart=1; shift; continue ;;
    --) shift; agents+=("$@"); break ;;
    --add-agent | --remove-agent | --new-password | --database | --owner | --network | --listen | --name | \
        --ca-out | --ca-key | --backup-dir | --cron-file | --pg-bin | --data-dir | --port | --socket-dir | \
        --run-as | --superuser) ;;
    -*) die "不认识的选项 $opt（--help 列出全部选项）" "unknown option $opt (--help lists them)" ;;
    *) agents+=("$opt"); shift; continue ;;
    esac
    need_value "$opt" $#
    value=$2
    case $opt in
    --add-agent) agents+=("$value") ;;
    --remove-agent) removals+=("$value") ;;
    --new-password) new_passwords+=("$value") ;;
    --database) db=$value ;;
    --owner) owner=$value ;;
    --network) networks+=("$value") ;;
    --listen) listen=$value ;;
    --name) names+=("$value") ;;
    --ca-out) ca_out=$value ;;
    --ca-key) ca_key=$value ;;
    --backup-dir) backup_dir=$value ;;
    --cron-file) cron_file=$value ;;
    --pg-bin) pg_bin=$value; pg_bin_given=1 ;;
    --data-dir) data_dir=$value ;;
    --port) port=$value ;;
    --socket-dir) socket_dir=$value ;;
    --run-as) run_as=$value ;;
    --superuser) superuser=$value ;;
    esac
    shift 2
done
superuser=${superuser:-$run_as}

# ---- Checks of the input, before anything changes --------------------------

# Names go into SQL, pg_hba.conf and a cron line: plain lower-case identifiers
# only, so none needs quoting anywhere and none is a PostgreSQL keyword role.
valid_identifier() {
    [[ $1 =~ ^[a-z_][a-z0-9_]{0,62}$ ]] && [[ $1 != pg_* ]] &&
        case $1 in
        public | none | all | current_role | current_user | session_user | postgres | pellaro_agents) false ;;
        *) true ;;
        esac
}
is_ipv4() {
    local part parts
    [[ $1 =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]] || return 1
    IFS=. read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        ((10#$part <= 255)) || return 1
    done
}
is_ipv6() { [[ $1 == *:* && $1 =~ ^[0-9A-Fa-f:.]+$ ]]; }
is_host_name() {
    [[ ${#1} -le 253 && $1 =~ ^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$ ]]
}
valid_network() {
    local address=${1%/*} bits=${1##*/}
    [[ $1 == */* && $bits =~ ^[0-9]{1,3}$ ]] || return 1
    if is_ipv4 "$address"; then
        ((10#$bits <= 32))
    else
        is_ipv6 "$address" && ((10#$bits <= 128))
    fi
}
# Paths end up in a cron line and in the server's settings: no spaces, quotes or $.
valid_path() { [[ $1 =~ ^/[A-Za-z0-9._/+@-]*$ ]]; }

valid_identifier "$db" || die "数据库名“$db”不行：只用小写字母、数字和下划线，以字母开头" \
    "database name '$db' is not usable: lower-case letters, digits and _ only, starting with a letter"
valid_identifier "$owner" || die "店主账号名“$owner”不行：只用小写字母、数字和下划线，以字母开头" \
    "owner name '$owner' is not usable: lower-case letters, digits and _ only, starting with a letter"
for role in "${agents[@]}" "${removals[@]}" "${new_passwords[@]}"; do
    valid_identifier "$role" || die "账号名“$role”不行：只用小写字母、数字和下划线，以字母开头（例如 kefu1）" \
        "account name '$role' is not usable: lower-case letters, digits and _ only, starting with a letter (e.g. kefu1)"
done
for role in "${agents[@]}"; do
    [ "$role" != "$owner" ] || die "店主账号 $owner 不能同时是客服账号" "the owner $owner cannot be an agent too"
    for gone in "${removals[@]}"; do
        [ "$role" != "$gone" ] || die "$role 不能同时添加和删除" "$role cannot be both added and removed"
    done
done
for role in "${removals[@]}"; do
    [ "$role" != "$owner" ] || die "店主账号 $owner 不能删除" "the owner's account $owner cannot be removed"
done
for role in "${new_passwords[@]}"; do
    for gone in "${removals[@]}"; do
        [ "$role" != "$gone" ] || die "$role 要删除，不能再给它新密码" "$role is being removed; it gets no new password"
    done
done
for net in "${networks[@]}"; do
    valid_network "$net" || die "网络“$net”不对：应该像 192.168.1.0/24 这样" \
        "network '$net' is not valid: it should look like 192.168.1.0/24"
done
[ -z "$listen" ] || [[ $listen =~ ^[A-Za-z0-9.:*,-]+$ ]] ||
    die "--listen 的值“$listen”不对（例如 * 或 192.168.1.10）" "--listen '$listen' is not valid (e.g. * or 192.168.1.10)"
for name in "${names[@]}"; do
    is_ipv4 "$name" || is_ipv6 "$name" || is_host_name "$name" ||
        die "服务器名字“$name”不对：应该是主机名（db.shop.lan）或 IP 地址" \
            "server name '$name' is not valid: a host name (db.shop.lan) or an IP address"
done
for path in "$ca_out" "$ca_key" "$cron_file" "$pg_bin" "$socket_dir" ${backup_dir:+"$backup_dir"} ${data_dir:+"$data_dir"}; do
    valid_path "$path" || die "路径“$path”不行：要以 / 开头，不含空格和引号" \
        "path '$path' is not usable: it must start with / and hold no spaces or quotes"
done
[ "$ca_out" != "$ca_key" ] || die "--ca-out 和 --ca-key 不能是同一个文件" "--ca-out and --ca-key must differ"
[ -z "$port" ] || [[ $port =~ ^[0-9]{1,5}$ && $port -ge 1 && $port -le 65535 ]] ||
    die "端口“$port”不对" "port '$port' is not valid"

[ "$(id -u)" -eq 0 ] || die "请用 root 运行（sudo $0 …）" "run this as root (sudo $0 ...)"
id -u "$run_as" >/dev/null 2>&1 || die "系统里没有用户 $run_as（--run-as）" "there is no system user $run_as (--run-as)"
[ "$(id -u "$run_as")" -ne 0 ] || die "PostgreSQL 不以 root 运行：--run-as 给出它的用户" \
    "PostgreSQL does not run as root: give its user with --run-as"

work=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT

# ---- PostgreSQL ------------------------------------------------------------

have_postgres() { [ -x "$pg_bin/postgres" ] && [ -x "$pg_bin/psql" ] && [ -x "$pg_bin/pg_dump" ]; }
if ! have_postgres; then
    if [ -n "$pg_bin_given" ] || [ -n "$data_dir" ]; then
        die "$pg_bin 里没有 PostgreSQL 的程序" "PostgreSQL's programs are not in $pg_bin"
    fi
    command -v apt-get >/dev/null || die "这不是 Debian：请先装好 PostgreSQL 15" "this is not Debian: install PostgreSQL 15 first"
    step "安装 PostgreSQL / installing PostgreSQL"
    packages=(postgresql)
    command -v cron >/dev/null || packages+=(cron)
    command -v openssl >/dev/null || packages+=(openssl)
    DEBIAN_FRONTEND=noninteractive apt-get update -q ||
        die "apt-get update 失败：检查网络和软件源" "apt-get update failed: check the network and the package sources"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${packages[@]}" ||
        die "安装 PostgreSQL 失败" "installing PostgreSQL failed"
    have_postgres || die "装好后仍然找不到 $pg_bin：这台机器是 Debian 12 吗？" \
        "$pg_bin is still missing after the install: is this Debian 12?"
fi
command -v openssl >/dev/null || die "缺少 openssl：apt-get install openssl" "openssl is missing: apt-get install openssl"
command -v runuser >/dev/null || die "缺少 runuser（util-linux）" "runuser (util-linux) is missing"

# The connection is spelled out in full: a libpq variable left in root's
# environment must not send any of this elsewhere.
unset PGSERVICE PGSERVICEFILE PGOPTIONS PGHOSTADDR PGDATABASE PGUSER PGHOST PGPORT PGPASSWORD

as_owner() { (cd / && runuser -u "$run_as" -- "$@"); }
# psql as the superuser over the socket, the SQL on standard input.
sql() {
    local database=$1
    shift
    as_owner env PGOPTIONS='-c client_min_messages=warning' "$pg_bin/psql" -X -q -t -A -v ON_ERROR_STOP=1 \
        -h "$socket_dir" -p "$port" -U "$superuser" -d "$database" "$@"
}
# q DATABASE 'SQL' [-v name=value...]: one answer, psql variables allowed.
q() {
    local database=$1 text=$2
    shift 2
    printf '%s\n' "$text" | sql "$database" "$@"
}
server_up() { as_owner "$pg_bin/pg_isready" -q -h "$socket_dir" -p "$port" >/dev/null 2>&1; }
# wait_for SECONDS COMMAND...: polls until the command succeeds or time is up.
wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

step "PostgreSQL 服务器 / the server"
if [ -z "$data_dir" ]; then
    # Debian's own cluster, made by the package; made here when it is not.
    if [ ! -f /etc/postgresql/15/main/postgresql.conf ]; then
        command -v pg_createcluster >/dev/null || die "缺少 pg_createcluster（postgresql-common）" \
            "pg_createcluster (postgresql-common) is missing"
        pg_createcluster 15 main --start >/dev/null
    fi
    if [ -z "$port" ]; then
        port=$(pg_conftool -s 15 main show port 2>/dev/null || true)
        port=${port:-5432}
    fi
    server_up || pg_ctlcluster 15 main start || true
else
    [ -f "$data_dir/PG_VERSION" ] || die "$data_dir 不是 PostgreSQL 的数据目录" "$data_dir is not a PostgreSQL data folder"
    [ "$(stat -c %U "$data_dir")" = "$run_as" ] ||
        die "$data_dir 属于 $(stat -c %U "$data_dir")，不属于 $run_as：用 --run-as 给出它的用户" \
            "$data_dir belongs to $(stat -c %U "$data_dir"), not $run_as: give --run-as"
    port=${port:-5432}
fi
wait_for 60 server_up || die "端口 $port 上的 PostgreSQL 没有响应（套接字目录 $socket_dir）。它在运行吗？" \
    "PostgreSQL does not answer on port $port (socket folder $socket_dir). Is it running?"
q postgres 'SELECT 1' >/dev/null || die "无法以 $superuser 身份连接服务器" "cannot connect to the server as $superuser"
[ "$(q postgres 'SELECT rolsuper FROM pg_roles WHERE rolname = current_user')" = t ] ||
    die "$superuser 不是超级用户（--superuser）" "$superuser is not a superuser (--superuser)"
[ "$(q postgres 'SELECT current_setting($$server_version_num$$)::int >= 150000')" = t ] ||
    die "需要 PostgreSQL 15 或更新的版本" "PostgreSQL 15 or later is needed"
hba_file=$(q postgres 'SHOW hba_file')
conf_dir=$(dirname "$hba_file")
if [ -n "$data_dir" ]; then
    [ "$(q postgres 'SHOW data_directory')" = "$(realpath "$data_dir")" ] ||
        die "端口 $port 上的服务器不是 $data_dir 的那个" "the server on port $port is not the one of $data_dir"
fi
valid_path "$conf_dir" || die "配置目录 $conf_dir 的路径含有空格或引号" "the configuration folder $conf_dir has spaces or quotes in its path"

# role_state ROLE: "super|agent|scram" (t or f each), or nothing when there is no such role.
role_state() {
    q postgres "SELECT rolsuper, EXISTS (SELECT FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                                          WHERE m.member = a.oid AND g.rolname = 'pellaro_agents'),
                       coalesce(rolpassword LIKE 'SCRAM-SHA-256\$%', false)
                FROM pg_authid a WHERE rolname = :'r'" -v r="$1"
}
current_agents() {
    q postgres "SELECT r.rolname FROM pg_roles r JOIN pg_auth_members m ON m.member = r.oid
                JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname = 'pellaro_agents' ORDER BY 1"
}

# Refusals that need the server's answer, still before any change.
state=$(role_state "$owner")
[[ $state != t\|* ]] || die "$owner 是超级用户，不能做店主账号（--owner）" "$owner is a superuser and cannot be the owner (--owner)"
for role in "${agents[@]}"; do
    state=$(role_state "$role")
    [[ $state != t\|* ]] || die "$role 是超级用户，不能做客服账号" "$role is a superuser and cannot be an agent"
done
removable=()
for role in "${removals[@]}"; do
    state=$(role_state "$role")
    if [ -z "$state" ]; then
        say "没有客服账号 $role，不用删除。/ There is no agent $role: nothing to remove."
    elif [[ $state != f\|t\|* ]]; then
        die "$role 不是客服账号（不在 pellaro_agents 里），不删除" "$role is not an agent (not in pellaro_agents): not removed"
    else
        removable+=("$role")
    fi
done
existing_agents=$(current_agents 2>/dev/null || true)
for role in "${new_passwords[@]}"; do
    known=
    [ "$role" != "$owner" ] || known=1
    grep -qx -- "$role" <<<"$existing_agents" && known=1
    for agent in "${agents[@]}"; do [ "$agent" != "$role" ] || known=1; done
    [ -n "$known" ] || die "--new-password $role：没有这个客服账号" "--new-password $role: no such agent"
done
if [ ${#agents[@]} -eq 0 ] && [ -z "$existing_agents" ]; then
    die "请至少给出一个客服账号名，例如：$0 --network 192.168.1.0/24 kefu1 kefu2" \
        "name at least one agent, e.g.: $0 --network 192.168.1.0/24 kefu1 kefu2"
fi

# ---- The database and its roles --------------------------------------------

step "数据库和账号 / database and accounts"
if [ -z "$(q postgres 'SELECT 1 FROM pg_database WHERE datname = :'"'db'" -v db="$db")" ]; then
    q postgres 'CREATE DATABASE :"db" ENCODING $$UTF8$$ TEMPLATE template0' -v db="$db"
    say "已建立数据库 $db / made the database $db"
fi
for agent in "${agents[@]}"; do
    sql "$db" -v owner="$owner" -v agent="$agent" -f - <"$script_dir/create-role.sql" >/dev/null ||
        die "为 $agent 运行 create-role.sql 失败" "create-role.sql failed for $agent"
done
for role in "${removable[@]}"; do
    # The role goes first, then its sessions: a removed agent is cut off at once.
    oid=$(q postgres 'SELECT oid FROM pg_roles WHERE rolname = :'"'r'" -v r="$role")
    q postgres 'BEGIN; REVOKE pellaro_agents FROM :"r"; DROP ROLE :"r"; COMMIT;' -v r="$role" ||
        die "无法删除 $role（见上面 PostgreSQL 的说明）" "could not remove $role (see PostgreSQL's words above)"
    q postgres "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE usesysid = $oid" >/dev/null
    say "已删除客服账号 $role / removed the agent $role"
done

# ---- TLS: the shop's CA and the server's certificate ------------------------

step "加密（TLS）/ TLS"
server_crt=$conf_dir/pellaro-server.crt
server_key=$conf_dir/pellaro-server.key
run_group=$(id -gn "$run_as")
ossl() { openssl "$@" 2>>"$work/openssl.log" || { cat "$work/openssl.log" >&2; return 1; }; }

ca_usable() {
    [ -f "$ca_out" ] && [ -f "$ca_key" ] &&
        [ "$(openssl x509 -in "$ca_out" -noout -pubkey 2>/dev/null)" = "$(openssl pkey -in "$ca_key" -pubout 2>/dev/null)" ] &&
        openssl x509 -in "$ca_out" -noout -checkend 2592000 >/dev/null 2>&1
}
cert_names() {
    openssl x509 -in "$server_crt" -noout -ext subjectAltName 2>/dev/null |
        tr ',' '\n' | sed -n 's/^ *DNS://p; s/^ *IP Address://p'
}
cert_has() {
    local how=-checkhost answer
    if is_ipv4 "$1" || is_ipv6 "$1"; then how=-checkip; fi
    answer=$(openssl x509 -in "$server_crt" -noout "$how" "$1" 2>/dev/null) || return 1
    [[ $answer == *' does match '* ]]
}
# The server's certificate stays while it is from the CA the PCs have, names
# every name asked for and lasts another month.
cert_current() {
    local name
    [ -f "$server_crt" ] && [ -f "$server_key" ] && [ -f "$ca_out" ] &&
        openssl verify -CAfile "$ca_out" "$server_crt" >/dev/null 2>&1 &&
        openssl x509 -in "$server_crt" -noout -checkend 2592000 >/dev/null 2>&1 || return 1
    for name in "${names[@]}"; do cert_has "$name" || return 1; done
}
if [ ${#names[@]} -eq 0 ]; then
    if [ -f "$server_crt" ]; then
        mapfile -t names < <(cert_names)
    fi
    if [ ${#names[@]} -eq 0 ]; then
        read -ra names <<<"$(hostname) $(hostname -I 2>/dev/null || true)"
        warn "没有给 --name，证书用这台机器的名字和地址：${names[*]}" \
            "no --name given: the certificate names this machine's name and addresses: ${names[*]}"
    fi
fi
ca_new=
if ! cert_current; then
    if ! ca_usable; then
        # A new CA means every PC needs the new CA file: made only when there is none to sign with.
        [ ! -f "$ca_out" ] || warn "原来的 CA 不能再用（缺少私钥或快要过期），现在新建一个：每台电脑都要换上新的 CA 文件" \
            "the old CA cannot be used (no key, or it expires soon): a new one is made, and every PC needs the new CA file"
        install -d -m 700 "$(dirname "$ca_key")"
        install -d -m 755 "$(dirname "$ca_out")"
        ossl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
            -subj "/CN=Pellaro shop CA ($(hostname))" \
            -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
            -keyout "$work/ca.key" -out "$work/ca.crt" ||
            die "无法建立 CA 证书" "could not make the CA certificate"
        install -m 600 -o root -g root "$work/ca.key" "$ca_key"
        install -m 644 -o root -g root "$work/ca.crt" "$ca_out"
        ca_new=1
        say "已建立 CA：$ca_out（私钥 $ca_key，只有 root 能读）/ made the CA"
    fi
    # A name the PCs used before stays on the new certificate, after those asked for.
    if [ -f "$server_crt" ]; then
        while read -r name; do
            case " ${names[*]} " in *" $name "*) ;; *) names+=("$name") ;; esac
        done < <(cert_names)
    fi
    san=
    for name in "${names[@]}"; do
        if is_ipv4 "$name" || is_ipv6 "$name"; then san+=${san:+, }IP:$name; else san+=${san:+, }DNS:$name; fi
    done
    printf 'basicConstraints = CA:FALSE\nkeyUsage = critical, digitalSignature\nextendedKeyUsage = serverAuth\nsubjectAltName = %s\n' \
        "$san" >"$work/server.ext"
    if ! ossl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=${names[0]}" \
        -keyout "$work/server.key" -out "$work/server.csr" ||
        ! ossl x509 -req -in "$work/server.csr" -CA "$ca_out" -CAkey "$ca_key" -set_serial "0x$(openssl rand -hex 16)" \
            -days 3650 -extfile "$work/server.ext" -out "$work/server.crt"; then
        die "无法建立服务器证书" "could not make the server's certificate"
    fi
    # PostgreSQL reads its key only when no one but its owner can.
    install -m 600 -o "$run_as" -g "$run_group" "$work/server.key" "$server_key"
    install -m 600 -o "$run_as" -g "$run_group" "$work/server.crt" "$server_crt"
    say "已建立服务器证书，名字：${names[*]} / made the server's certificate for: ${names[*]}"
else
    say "服务器证书不变，名字：$(cert_names | paste -sd ' ') / the server's certificate stays"
fi

# ---- Settings and pg_hba.conf ------------------------------------------------

step "网络 / network"
# The reload is asynchronous: done once a new session sees a later load time.
reloaded_since() { [ "$(q postgres "SELECT pg_conf_load_time() > :'t'::timestamptz" -v t="$1")" = t ]; }
reload() {
    local before
    before=$(q postgres 'SELECT pg_conf_load_time()')
    q postgres 'SELECT pg_reload_conf()' >/dev/null
    wait_for 30 reloaded_since "$before" || die "服务器没有重新读取设置" "the server did not reload its settings"
}
if [ ${#networks[@]} -gt 0 ] && [ -z "$listen" ]; then
    listen='*'
fi
{
    printf 'ALTER SYSTEM SET ssl = on;\n'
    printf "ALTER SYSTEM SET ssl_cert_file = :'crt';\n"
    printf "ALTER SYSTEM SET ssl_key_file = :'key';\n"
    # \password and ALTER ROLE hash with this, and scram-sha-256 in pg_hba.conf takes nothing else.
    printf "ALTER SYSTEM SET password_encryption = 'scram-sha-256';\n"
    [ -z "$listen" ] || printf "ALTER SYSTEM SET listen_addresses = :'listen';\n"
} | sql postgres -v crt="$server_crt" -v key="$server_key" -v listen="$listen" >/dev/null
reload
# pg_hba.conf's hostssl lines are checked against TLS being on.
[ "$(q postgres 'SHOW ssl')" = on ] || die "服务器没有打开加密（ssl），见服务器的日志" \
    "the server did not turn TLS (ssl) on: see the server's log"

block_begin="# >>> Pellaro team mode: the shop's network, over TLS with a password only."
block_end="# <<< Pellaro team mode (scripts/team/setup-server.sh rewrites the lines in between)"
hba_networks() {
    awk '/^# >>> Pellaro/ { inside = 1; next } /^# <<< Pellaro/ { inside = 0 } inside && $1 == "hostssl" { print $4 }' "$hba_file"
}
if [ ${#networks[@]} -gt 0 ]; then
    # The file without an earlier block of ours; a block left open is not guessed at.
    awk '/^# >>> Pellaro/ { if (inside) bad = 1; inside = 1; next }
         /^# <<< Pellaro/ { if (!inside) bad = 1; inside = 0; next }
         !inside { print }
         END { exit (inside || bad) ? 3 : 0 }' "$hba_file" >"$work/hba.rest" ||
        die "$hba_file 里 Pellaro 的那几行（# >>> Pellaro … # <<< Pellaro）不完整，请手工改好再运行" \
            "the Pellaro block in $hba_file (# >>> Pellaro ... # <<< Pellaro) is broken: fix it by hand, then run again"
    {
        # First, so that no line further down lets anyone in another way.
        printf '%s\n' "$block_begin"
        for net in "${networks[@]}"; do
            printf 'hostnossl all all %s reject\n' "$net"
            printf 'hostssl %s +pellaro_agents,%s %s scram-sha-256\n' "$db" "$owner" "$net"
        done
        printf '%s\n' "$block_end"
        cat "$work/hba.rest"
    } >"$work/hba.new"
    if cmp -s "$work/hba.new" "$hba_file"; then
        say "pg_hba.conf 不变 / pg_hba.conf stays"
    else
        cp -p "$hba_file" "$work/hba.old"
        # Written beside the file and renamed: a half-written pg_hba.conf would lock everyone out.
        cp -p "$hba_file" "$hba_file.pellaro-new"
        cat "$work/hba.new" >"$hba_file.pellaro-new"
        mv "$hba_file.pellaro-new" "$hba_file"
        errors=$(q postgres 'SELECT line_number || $$: $$ || error FROM pg_hba_file_rules WHERE error IS NOT NULL')
        if [ -n "$errors" ]; then
            cp -p "$work/hba.old" "$hba_file"
            die "新的 pg_hba.conf 有错，已恢复原来的文件" "the new pg_hba.conf has errors; the old one is back" "$errors"
        fi
        say "pg_hba.conf：允许 ${networks[*]} 通过加密连接和密码访问 / lets ${networks[*]} in over TLS with a password"
    fi
fi

# ---- Reload, and restart when a setting needs it ----------------------------

reload
pending=$(q postgres "SELECT string_agg(name, ', ' ORDER BY name) FROM pg_settings WHERE pending_restart")
if [ -n "$pending" ]; then
    if [ -n "$no_restart" ]; then
        warn "服务器需要重启，这些设置才生效：$pending" "the server needs a restart for: $pending"
    else
        say "重启服务器（$pending）/ restarting the server for: $pending"
        if [ -n "$data_dir" ]; then
            # -l: the server's output must not hold this script's standard output open.
            as_owner "$pg_bin/pg_ctl" -D "$data_dir" -l "$data_dir/pg_ctl.log" -w -t 60 -m fast restart \
                >"$work/restart.log" 2>&1 || {
                cat "$work/restart.log" "$data_dir/pg_ctl.log" >&2 2>/dev/null || true
                die "服务器重启失败" "the server did not restart"
            }
        elif [ -d /run/systemd/system ]; then
            systemctl restart postgresql@15-main || die "服务器重启失败" "the server did not restart"
        else
            pg_ctlcluster 15 main restart || die "服务器重启失败" "the server did not restart"
        fi
        wait_for 60 server_up || die "重启后服务器没有响应" "the server does not answer after the restart"
    fi
fi
[ "$(q postgres 'SHOW ssl')" = on ] || die "服务器没有打开加密（ssl），见服务器的日志" \
    "the server did not turn TLS (ssl) on: see the server's log"

# ---- Nightly backups -------------------------------------------------------

step "备份 / backups"
backup_dir_of() { sed -n 's/^# Backups: \([^,]*\),.*/\1/p' "$cron_file" 2>/dev/null | head -n 1; }
if [ -z "$backup_dir" ] && [ -f "$cron_file" ]; then
    backup_dir=$(backup_dir_of)
    say "备份设置不变：$cron_file / the backups stay as they were"
else
    backup_dir=${backup_dir:-/var/backups/pellaro}
    install -d -m 700 -o "$run_as" -g "$run_group" "$backup_dir"
    as_owner test -w "$backup_dir" -a -x "$backup_dir" ||
        die "$run_as 不能写入 $backup_dir（上级目录的权限？）" "$run_as cannot write to $backup_dir (the permissions of a folder above it?)"
    install -d -m 755 "$(dirname "$cron_file")"
    # cron reads % as a line break: each is escaped. A dump is written under
    # another name and renamed when whole, so a failed night never pushes a
    # good copy out of the last 14.
    stamp='$(date +\%Y\%m\%d-\%H\%M\%S)'
    cat >"$cron_file.pellaro-new" <<EOF
# Pellaro: a copy of the team database $db every night at 02:30 (made by scripts/team/setup-server.sh).
# Backups: $backup_dir, the last 14 kept. Restore one with:
#   sudo -u $run_as $pg_bin/pg_restore -h $socket_dir -p $port -U $superuser -d $db --clean FILE
SHELL=/bin/sh
PATH=/usr/bin:/bin
30 2 * * * $run_as f=$backup_dir/$db-$stamp.dump; if $pg_bin/pg_dump -h $socket_dir -p $port -U $superuser -Fc -f "\$f.part" $db && mv "\$f.part" "\$f"; then ls -1r $backup_dir/$db-*.dump | tail -n +15 | xargs -r rm -f --; else rm -f "\$f.part"; exit 1; fi
EOF
    chmod 644 "$cron_file.pellaro-new"
    mv "$cron_file.pellaro-new" "$cron_file"
    say "每晚 02:30 备份到 $backup_dir，保留最近 14 份 / nightly backups in $backup_dir, the last 14 kept"
fi
command -v cron >/dev/null || [ -x /usr/sbin/cron ] ||
    warn "没有安装 cron，每晚的备份不会运行：apt-get install cron" "cron is not installed, so the nightly backup will not run: apt-get install cron"

# ---- Passwords, last: nothing after them can fail and lose them -------------

password() {
    # Letters and digits that cannot be misread for one another (no 0/O, 1/l/I).
    local pw=
    while [ ${#pw} -lt 24 ]; do
        pw+=$(head -c 64 /dev/urandom | LC_ALL=C tr -dc 'A-HJ-NP-Za-km-z2-9')
    done
    printf '%s' "${pw:0:24}"
}
declare -A new_password=()
asked_new() {
    local role
    for role in "${new_passwords[@]}"; do [ "$role" != "$1" ] || return 0; done
    return 1
}
# The owner and the agents named now get one when they have none usable
# (none, or an old md5 hash, which scram-sha-256 in pg_hba.conf refuses).
for role in "$owner" "${agents[@]}" "${new_passwords[@]}"; do
    [ -z "${new_password[$role]:-}" ] || continue
    state=$(role_state "$role")
    if asked_new "$role" || [[ $state != *\|t ]]; then
        new_password[$role]=$(password)
    fi
done
if [ ${#new_password[@]} -gt 0 ]; then
    # The passwords reach psql on a pipe as psql variables, so no command line
    # (ps) shows them, and the server is told not to log these statements.
    {
        printf "SET log_statement = 'none';\nSET log_min_duration_statement = -1;\n"
        printf "SET log_min_error_statement = 'panic';\nSET password_encryption = 'scram-sha-256';\nBEGIN;\n"
        for role in "${!new_password[@]}"; do
            printf '\\set pw %s\nALTER ROLE "%s" LOGIN PASSWORD :'"'pw'"';\n' "${new_password[$role]}" "$role"
        done
        printf 'COMMIT;\n'
    } | sql postgres >/dev/null || die "设置密码失败" "setting the passwords failed"
fi

# ---- What to hand out ---------------------------------------------------------

mapfile -t all_agents < <(current_agents)
mapfile -t open_to < <(hba_networks)
server_names=$(cert_names | paste -sd ' ')
first_name=${server_names%% *}
other_names=${server_names#"$first_name"}

row() { printf '  %-22s %s\n' "$1" "$2"; }
shown() { if [ -n "${new_password[$1]:-}" ]; then printf '%s' "${new_password[$1]}"; else printf '%s' "（不变，用原来的密码 / unchanged）"; fi; }
cat <<EOF

========================================================================
 Pellaro 团队数据库已经准备好 / the team database is ready
========================================================================

账号和密码：密码只显示这一次，本脚本不把它存在任何地方。请抄下来，
分别交给每位客服；店主账号留给自己。
Accounts and passwords (shown only this once, kept nowhere by this script):

EOF
row "账号/account" "密码/password"
row "$owner" "$(shown "$owner")"
for role in "${all_agents[@]}"; do row "$role" "$(shown "$role")"; done
if [ -n "$ca_new" ]; then ca_note=$'\n  这是新建的 CA：每台电脑都要用这个文件。'; else ca_note=; fi
cat <<EOF

CA 证书文件 / CA file: $ca_out
  把它复制到每台电脑上（U 盘或共享文件夹都行，它不是秘密）。$ca_note
  CA 的私钥在 $ca_key，只有 root 能读：不要交给别人，也不要删除，
  以后给服务器换证书时还要用它。

在每台电脑的 Pellaro 里：文件 → 设置… →“团队模式”页，勾选“使用团队数据库”，填写：
  服务器：    $first_name${other_names:+（也可以填：${other_names# }）}
  端口：      $port
  数据库：    $db
  客服账号：  这位客服自己的账号（上表，例如 ${all_agents[0]:-kefu1}）
  密码：      上表中这个账号的密码
  加密：      验证服务器证书
  CA 证书：   点“浏览…”，选中复制过来的 $(basename "$ca_out")
然后点“测试连接”，它会说明哪里不对。店主在自己的电脑上用账号 $owner 连接，
第一次点“创建”建立 Pellaro 的表（或者用这个账号启动一次 Pellaro）；客服的账号不能建立表。
密码写进这台电脑上这个用户自己的密码文件（只有他能读），不会存进 Pellaro 的设置。

EOF
if [ ${#open_to[@]} -gt 0 ]; then
    say "允许连接的网络：${open_to[*]}（只接受加密连接和密码）"
else
    say "注意：还没有开放任何网络，其他电脑连不上。用 --network 192.168.1.0/24（店里的网络）再运行一次。"
fi
[ -z "$pending" ] || [ -z "$no_restart" ] || say "注意：服务器还需要重启才能生效：$pending"
cat <<EOF
备份：每晚 02:30 备份到 ${backup_dir:-（见 $cron_file）}，保留最近 14 份。请定期把备份复制到另一台电脑或 U 盘上。
恢复一份备份：sudo -u $run_as $pg_bin/pg_restore -h $socket_dir -p $port -U $superuser -d $db --clean 备份文件
EOF
