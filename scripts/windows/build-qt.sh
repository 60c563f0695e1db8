#!/usr/bin/env bash
# Builds the Qt for Windows that the Windows program links against, from
# Debian's own qt6-base source (the same version as the Linux build), cross-
# compiled with Debian's MinGW-w64 (posix threads), using the installed Linux
# Qt's host tools. Only the modules Pellaro uses, with Qt SQL's PostgreSQL
# driver built against the cross-built libpq (build-libs.sh); shared, Release.
#
# The result is cached outside the repository, keyed by version and options,
# and reused: ${PELLARO_CACHE:-~/.cache/pellaro}/qt-<version>-mingw64-<key>.
# Progress and errors go to stderr; the install prefix is the only line on
# stdout.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

qt_deb_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) \
    || die "qt6-base-dev is not installed (scripts/setup.sh installs it)"
qt_version=${qt_deb_version%%[+-]*}
need_tools "$mingw-g++-posix" apt-get dpkg-source ninja

libpq=$("$here/build-libs.sh" libpq)

# Every switch that shapes the result; a change of any gives a new cache key.
# Qt's own TLS stays off: nothing here opens a QSslSocket, and the team
# database's TLS is libpq's, through OpenSSL.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=ON -DFEATURE_sql_psql=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_odbc=OFF
    -DFEATURE_sql_mysql=OFF -DFEATURE_sql_ibase=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF
    -DFEATURE_printsupport=ON
    -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_dbus=OFF -DFEATURE_testlib=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_openssl=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_pkg_config=OFF
    -DCMAKE_FIND_ROOT_PATH="$libpq" -DPostgreSQL_ROOT="$libpq"
)
key=$(printf '%s\n' "$qt_version" "${options[@]}" "$(cat "$here/mingw64.cmake")" | sha256sum | cut -c1-10)
prefix=$pellaro_cache/qt-$qt_version-mingw64-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

# A re-run inside the mount namespace (below) holds the lock already.
[ -n "${PELLARO_QT_IN_NAMESPACE:-}" ] || lock "qt-$qt_version-$key"
[ -f "$prefix/.complete" ] && { echo "$prefix"; exit 0; }
work=$pellaro_cache/work-$qt_version
mkdir -p "$work"
started=$SECONDS
fetch_source qt6-base "$qt_deb_version" "$work/qt6-base-src"
src=$work/qt6-base-src

build=$work/build-$key
# A build of the same Qt with other options, copied, leaves ninja only what
# the options change (Qt SQL and printing are modules of their own) - but only
# at the path it was made at, which ninja's and CMake's records name. So the
# copy is built seen at that path, through a bind mount in a mount namespace
# of its own; the original is only read and stays as it is for whoever uses it.
if [ ! -f "$build/build.ninja" ] && [ -z "${PELLARO_QT_NO_SEED:-}" ] && [ "$(id -u)" -eq 0 ] \
        && unshare -m true 2>/dev/null; then
    seed=$(ls -td "$work"/build-*/ 2>/dev/null | while read -r d; do
        d=${d%/}; [ -f "$d/build.ninja" ] && [ ! -f "$d/.seeded-at" ] && { echo "$d"; break; }; done || true)
    if [ -n "$seed" ]; then
        say "seeding the build with a copy of $seed"
        rm -rf "$build.tmp" && cp -a "$seed" "$build.tmp"
        rm -f "$build.tmp/install_manifest.txt"
        # Configured with this tree's toolchain file, not the one it was made with.
        sed -i "s|^\(CMAKE_TOOLCHAIN_FILE:[A-Z]*=\).*|\1$here/mingw64.cmake|" "$build.tmp/CMakeCache.txt"
        sed -i "s|^include(\".*/mingw64.cmake\")|include(\"$here/mingw64.cmake\")|" "$build.tmp"/CMakeFiles/*/CMakeSystem.cmake
        echo "$seed" > "$build.tmp/.seeded-at"
        cp -p "$seed/src/corelib/global/qconfig_p.h" "$build.tmp.orig-qconfig_p.h"
        mv "$build.tmp" "$build"
        mv "$build.tmp.orig-qconfig_p.h" "$build.orig-qconfig_p.h"
    fi
fi
if [ -f "$build/.seeded-at" ] && [ -z "${PELLARO_QT_IN_NAMESPACE:-}" ]; then
    at=$(cat "$build/.seeded-at")
    exec env PELLARO_QT_IN_NAMESPACE=1 unshare -m sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' \
        sh "$build" "$at" "$0" "$@"
fi
seed_at=
if [ -f "$build/.seeded-at" ]; then
    seed_at=$build
    build=$(cat "$build/.seeded-at")
fi
mkdir -p "$build"
say "configuring Qt $qt_version for $mingw (once per machine)"
logged "$build/configure.log" "configuring Qt" cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${options[@]}"
# Qt SQL and printing are features in Qt's private global header, which
# every file of Qt includes; yet no module but their own tests them. When
# these two are all that changed in it since the seed, it keeps the seed's
# time, so ninja does not build all of Qt again for two lines nobody reads.
if [ -n "${seed_at:-}" ] && [ -f "$seed_at.orig-qconfig_p.h" ]; then
    header=$build/src/corelib/global/qconfig_p.h
    if ! diff "$seed_at.orig-qconfig_p.h" "$header" | grep '^[<>]' \
            | grep -vqE '^[<>] #define QT_FEATURE_(sql|printsupport) -?1$'; then
        touch -r "$seed_at.orig-qconfig_p.h" "$header"
    fi
fi
grep -q 'PostgreSQL .*yes' "$build/config.summary" \
    || die "Qt's configure did not find the cross-built libpq in $libpq; see $build/configure.log"
ninja_progress "$build" "$build/build.log"
logged "$build/install.log" "installing Qt in $prefix" cmake --install "$build"
touch "$prefix/.complete"
say "Qt for Windows built in $((SECONDS - started)) s"
echo "$prefix"
