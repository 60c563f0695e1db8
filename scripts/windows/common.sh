# Shared by the scripts that cross-build the Windows program's libraries:
# where the cache is, how a Debian source package is fetched, and how a long
# step reports its progress and its failure. Sourced, not run.
#
# Every message goes to stderr: the scripts print only their result (an
# install prefix) on stdout, which callers take with $( ).

pellaro_cache=${PELLARO_CACHE:-$HOME/.cache/pellaro}
mingw=x86_64-w64-mingw32

say() { echo "$(basename "$0"): $*" >&2; }
die() { say "$*"; exit 1; }

# lock NAME: one build of a part at a time, whoever starts it (two test runs,
# two worktrees); the second waits and then finds it built.
lock() {
    mkdir -p "$pellaro_cache"
    exec 9>"$pellaro_cache/.lock-$1"
    flock -n 9 || { say "waiting for another build of $1 to finish"; flock 9; }
}

need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || die "$tool is missing (scripts/setup.sh windows installs it)"
    done
}

# A private apt state whose sources are deb-src twins of the machine's own
# entries for this Debian release (any mirror, any name), so fetching a
# source package neither needs root nor touches the machine's apt.
private_apt() {
    local dir=$pellaro_cache/apt codename f
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || die "cannot tell this system's Debian release from /etc/os-release"
    apt_opts=(-o Dir::State="$dir" -o Dir::State::Lists="$dir/lists"
        -o Dir::Cache="$dir" -o Dir::Etc::SourceList="$dir/etc/sources.list"
        -o Dir::Etc::SourceParts="$dir/etc/sources.list.d" -o Debug::NoLocking=1)
    [ -f "$dir/.updated" ] && return 0
    mkdir -p "$dir/lists/partial" "$dir/archives/partial" "$dir/etc/sources.list.d"
    : > "$dir/etc/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        # One-line entries whose suite is this release or one of its own
        # (bookworm, bookworm-updates, bookworm-security): Debian's archive
        # on whatever mirror, not a vendor's repository.
        awk -v c="$codename" '$1 == "deb" {
            i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) == c || index($(i + 1), c "-") == 1) { $1 = "deb-src"; print } }' "$f" >> "$dir/etc/sources.list"
    done
    : > "$dir/etc/sources.list.d/deb-src.sources"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v c="$codename" 'BEGIN { RS = ""; ORS = "\n\n" }
            /(^|\n)Types:[^\n]*deb/ && match($0, /(^|\n)Suites:[^\n]*/) {
                n = split(substr($0, RSTART, RLENGTH), s, /[ \t\n]+/)
                for (i = 1; i <= n; i++) if (s[i] == c || index(s[i], c "-") == 1) {
                    sub(/Types:[^\n]*/, "Types: deb-src"); print; break } }' "$f" \
            >> "$dir/etc/sources.list.d/deb-src.sources"
    done
    [ -s "$dir/etc/sources.list" ] || [ -s "$dir/etc/sources.list.d/deb-src.sources" ] \
        || die "no entry for Debian $codename in /etc/apt/sources.list{,.d}: cannot fetch source packages"
    say "reading the source index of the machine's Debian mirror"
    apt-get "${apt_opts[@]}" update -qq >&2 || die "apt-get update of the source index failed (log above)"
    touch "$dir/.updated"
}

# source_versions PACKAGE: the versions of a source package the machine's
# Debian mirror lists, newest first.
source_versions() {
    private_apt
    apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -u | {
        local all=() v i j t
        while read -r v; do all+=("$v"); done
        # Debian's order, not sort's: 1.2.13.dfsg-1+deb12u1 after 1:1.2.13.dfsg-1.
        for ((i = 0; i < ${#all[@]}; i++)); do
            for ((j = i + 1; j < ${#all[@]}; j++)); do
                if dpkg --compare-versions "${all[j]}" gt "${all[i]}"; then
                    t=${all[i]}; all[i]=${all[j]}; all[j]=$t
                fi
            done
        done
        printf '%s\n' "${all[@]}"
    }
}

# fetch_source PACKAGE [VERSION DEST]: Debian's source, patches applied, under
# the cache (or in DEST); sets src_version and src_dir. Without a VERSION, the
# newest the mirror serves (security fixes come in; an index may list a
# version its pool no longer holds), chosen once and then kept, so the builds
# keyed on it stay reused.
fetch_source() {
    local package=$1 chosen=$pellaro_cache/src/$1.version dl v versions
    mkdir -p "$pellaro_cache/src"
    if [ -n "${2:-}" ]; then
        src_version=$2 src_dir=$3 versions=$2 chosen=/dev/null
        [ -f "$src_dir/.unpacked" ] && return 0
        private_apt
    elif [ -f "$chosen" ]; then
        src_version=$(cat "$chosen")
        src_dir=$pellaro_cache/src/$package-${src_version//[:~]/_}
        [ -f "$src_dir/.unpacked" ] && return 0
    fi
    if [ -z "${2:-}" ]; then
        private_apt
        versions=$(source_versions "$package")
    fi
    for v in $versions; do
        [ -n "${2:-}" ] || src_dir=$pellaro_cache/src/$package-${v//[:~]/_}
        dl=$src_dir.dl
        rm -rf "$dl" "$src_dir" && mkdir -p "$dl"
        say "fetching Debian's $package $v source"
        if (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "$package=$v") > "$dl.log" 2>&1; then
            dpkg-source --no-check -x "$dl"/*.dsc "$src_dir" >/dev/null || die "cannot unpack $dl/*.dsc"
            rm -rf "$dl" "$dl.log"
            touch "$src_dir/.unpacked"
            echo "$v" > "$chosen"
            src_version=$v
            return 0
        fi
        say "the mirror does not serve $package $v ($(grep -m 1 '^E:' "$dl.log"))"
        rm -rf "$dl"
    done
    die "no version of $package's source could be fetched from the machine's Debian mirror"
}

# logged LOG DESCRIPTION COMMAND...: runs a step with its output in LOG; on
# failure, says what failed, shows the end of the log and where it is.
logged() {
    local log=$1 what=$2
    shift 2
    local start=$SECONDS
    say "$what (log: $log)"
    if ! "$@" > "$log" 2>&1; then
        grep -n -i -m 20 -E 'error|fatal|cannot|not found|undefined reference' "$log" >&2 || tail -n 30 "$log" >&2
        die "$what failed; the whole log is $log"
    fi
    say "$what: done in $((SECONDS - start)) s"
}

# counted LOG DESCRIPTION TOTAL PATTERN COMMAND...: like `logged`, for a make
# build: a line on stderr every 5 % of TOTAL, counting the log's lines that
# match PATTERN (one per compiled file).
counted() {
    local log=$1 what=$2 total=$3 pattern=$4
    shift 4
    local start=$SECONDS next=5 done pct pid status=0
    say "$what (log: $log)"
    "$@" > "$log" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 2
        done=$(grep -c -E -- "$pattern" "$log" || true)
        pct=$((100 * done / (total > 0 ? total : 1)))
        if [ "$pct" -ge "$next" ] && [ "$pct" -le 100 ]; then
            say "$pct % ($done of $total files, $((SECONDS - start)) s)"
            next=$((pct - pct % 5 + 5))
        fi
    done
    wait "$pid" || status=$?
    if [ "$status" -ne 0 ]; then
        grep -n -i -m 20 -E 'error|fatal|cannot|not found|undefined reference' "$log" >&2 || tail -n 30 "$log" >&2
        die "$what failed; the whole log is $log"
    fi
    say "$what: done in $((SECONDS - start)) s"
}

# ninja_progress BUILD_DIR LOG TARGET...: builds with ninja, a line on stderr
# every 5 % of its steps, the whole output in LOG.
ninja_progress() {
    local build=$1 log=$2
    shift 2
    local start=$SECONDS status
    say "building in $build (log: $log)"
    set +e
    NINJA_STATUS='[%f/%t] ' nice ninja -C "$build" -j"$(nproc)" "$@" 2>&1 | tee "$log" | awk -v me="$(basename "$0")" -v t0="$start" '
        match($0, /^\[[0-9]+\/[0-9]+\]/) {
            split(substr($0, 2, RLENGTH - 2), p, "/")
            pct = int(100 * p[1] / p[2])
            if (pct >= next_pct || p[1] == p[2]) {
                printf "%s: %d %% (%d of %d steps)\n", me, pct, p[1], p[2] > "/dev/stderr"
                fflush("/dev/stderr"); next_pct = pct - pct % 5 + 5
            }
        }'
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -ne 0 ]; then
        grep -A 12 -m 3 '^FAILED:' "$log" >&2 || tail -n 30 "$log" >&2
        die "the build failed; the whole log is $log"
    fi
    say "built in $((SECONDS - start)) s"
}
