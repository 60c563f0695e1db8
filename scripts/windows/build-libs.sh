#!/usr/bin/env bash
# Cross-builds one of the C libraries the Windows program uses, from Debian's
# own source package (the newest on the machine's mirror), with MinGW-w64 (posix):
#     openssl      libssl and libcrypto, for libpq's TLS (and Qt's)
#     libpq        PostgreSQL's client library only, for team mode
#     xlsxwriter   libxlsxwriter with zlib, both static, for the .xlsx export
# Each is cached outside the repository, keyed by version and options, and
# reused when complete: ${PELLARO_CACHE:-~/.cache/pellaro}/<name>-<version>-mingw64-<key>.
# Builds what it needs first (libpq needs openssl). Prints the install prefix
# on stdout, everything else on stderr.
#
# Usage: scripts/windows/build-libs.sh openssl|libpq|xlsxwriter
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

cc=$mingw-gcc-posix
compiler_id() { "$cc" --version | head -n 1; }

# prefix_for NAME VERSION OPTION...: sets `prefix` and `work`; returns 0 when
# the cached build is complete.
prefix_for() {
    local name=$1 version=$2 key
    shift 2
    key=$(printf '%s\n' "$version" "$@" "$(compiler_id)" | sha256sum | cut -c1-10)
    prefix=$pellaro_cache/$name-${version//[:~]/_}-mingw64-$key
    work=$pellaro_cache/work-$name-${version//[:~]/_}-$key
    [ -f "$prefix/.complete" ]
}

openssl() {
    local version options
    fetch_source openssl
    version=$src_version
    # Only the libraries; no engines or legacy ciphers, which nothing here loads.
    # Its configuration folder where only an administrator can write: OpenSSL
    # reads openssl.cnf from there when libpq starts it.
    options=(mingw64 shared no-tests no-engine no-legacy
        "--openssldir=C:/Program Files/Common Files/SSL")
    prefix_for openssl "$version" "${options[@]}" && { echo "$prefix"; return; }
    local src=$src_dir
    local started=$SECONDS
    rm -rf "$work" && mkdir -p "$work"
    cd "$work"
    logged "$work/configure.log" "configuring OpenSSL $version for $mingw" \
        perl "$src/Configure" "${options[@]}" --cross-compile-prefix=$mingw- \
        CC=gcc-posix --prefix="$prefix" --libdir=lib
    local total
    total=$(make -n build_libs 2>/dev/null | grep -c -E -- ' -c -o ' || true)
    counted "$work/build.log" "building OpenSSL's libraries" "$total" ' -c -o ' \
        nice make -j"$(nproc)" build_libs
    logged "$work/install.log" "installing OpenSSL in $prefix" make install_dev
    touch "$prefix/.complete"
    say "OpenSSL for Windows built in $((SECONDS - started)) s"
    echo "$prefix"
}

libpq() {
    local version ssl options
    fetch_source postgresql-15
    version=$src_version
    ssl=$("$0" openssl)
    # Only what the client library needs: TLS through OpenSSL; no readline,
    # ICU or zlib (libpq uses none of them).
    options=(--with-ssl=openssl --without-readline --without-icu --without-zlib
        --without-gssapi --without-ldap --without-perl --without-python --without-tcl
        --disable-rpath --with-system-tzdata=/usr/share/zoneinfo "openssl=$ssl")
    prefix_for libpq "$version" "${options[@]}" && { echo "$prefix"; return; }
    local src=$src_dir
    local started=$SECONDS
    rm -rf "$work" && mkdir -p "$work"
    cd "$work"
    logged "$work/configure.log" "configuring PostgreSQL $version's client library for $mingw" \
        "$src/configure" --host=$mingw --prefix="$prefix" "${options[@]:0:${#options[@]}-1}" \
        CC="$cc" CPPFLAGS="-I$ssl/include" LDFLAGS="-L$ssl/lib"
    # libpq builds the parts of src/port and src/common it links.
    local total
    total=$(make -n -C src/interfaces/libpq 2>/dev/null | grep -c -E -- ' -c ' || true)
    counted "$work/build.log" "building libpq" "$total" ' -c ' nice make -j"$(nproc)" -C src/interfaces/libpq
    logged "$work/install.log" "installing libpq in $prefix" \
        sh -c 'make -C src/include install && make -C src/interfaces/libpq install'
    touch "$prefix/.complete"
    say "libpq for Windows built in $((SECONDS - started)) s"
    echo "$prefix"
}

xlsxwriter() {
    local zversion xversion zsrc xsrc options
    fetch_source zlib
    zversion=$src_version zsrc=$src_dir
    fetch_source libxlsxwriter
    xversion=$src_version xsrc=$src_dir
    # Static, so pellaro.exe carries them and the zip no extra DLLs.
    options=(static "zlib=$zversion")
    prefix_for xlsxwriter "$xversion" "${options[@]}" && { echo "$prefix"; return; }
    local started=$SECONDS
    rm -rf "$work" && mkdir -p "$work"
    cp -a "$zsrc" "$work/zlib"
    logged "$work/zlib.log" "building zlib $zversion for $mingw" \
        sh -c "cd '$work/zlib' && CC=$cc AR=$mingw-ar RANLIB=$mingw-ranlib ./configure --static --prefix='$prefix' \
            && make libz.a && make install"
    logged "$work/configure.log" "configuring libxlsxwriter $xversion for $mingw" \
        cmake -S "$xsrc" -B "$work/xlsx" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" -DCMAKE_FIND_ROOT_PATH="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
        -DZLIB_ROOT="$prefix"
    ninja_progress "$work/xlsx" "$work/build.log"
    logged "$work/install.log" "installing libxlsxwriter in $prefix" cmake --install "$work/xlsx"
    touch "$prefix/.complete"
    say "zlib and libxlsxwriter for Windows built in $((SECONDS - started)) s"
    echo "$prefix"
}

need_tools "$cc" apt-get dpkg-source make perl ninja
case ${1:-} in
    openssl|libpq|xlsxwriter) lock "$1" && "$1" ;;
    *) echo "usage: $0 openssl|libpq|xlsxwriter" >&2; exit 2 ;;
esac
