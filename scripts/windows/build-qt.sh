#!/usr/bin/env bash
# Builds the Qt for Windows that the Windows program links against, from
# Debian's own qt6-base source (the same version as the Linux build), cross-
# compiled with Debian's MinGW-w64 (posix threads), using the installed Linux
# Qt's host tools. Only the modules Pellaro uses; shared, Release.
#
# The result is cached outside the repository, keyed by version and options,
# and reused: ${PELLARO_CACHE:-~/.cache/pellaro}/qt-<version>-mingw64-<key>.
# Prints the install prefix as its last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null | sed 's/[+-].*//')
if [ -z "$qt_version" ]; then
    echo "build-qt.sh: qt6-base-dev is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

# Every switch that shapes the result; a change of any gives a new cache key.
options=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_sql=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF
    -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF -DFEATURE_testlib=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_openssl=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_icu=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_libpng=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_pkg_config=OFF
)
key=$(printf '%s\n' "$qt_version" "${options[@]}" "$(cat "$here/mingw64.cmake")" | sha256sum | cut -c1-10)
cache=${PELLARO_CACHE:-$HOME/.cache/pellaro}
prefix=$cache/qt-$qt_version-mingw64-$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

for tool in x86_64-w64-mingw32-g++-posix apt-get dpkg-source; do
    command -v "$tool" >/dev/null || { echo "build-qt.sh: $tool is missing (scripts/setup.sh windows installs it)" >&2; exit 1; }
done

work=$cache/work-$qt_version
mkdir -p "$work"
started=$(date +%s)

# The source comes through a private apt state: a deb-src entry for the same
# archive and suites the machine's own sources name, the machine's untouched.
src=$work/qt6-base-src
if [ ! -f "$src/.unpacked" ]; then
    apt_dir=$work/apt
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/etc"
    : > "$apt_dir/etc/sources.list"
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -n 's/^deb \(.*debian\.org.*\)$/deb-src \1/p' "$f" >> "$apt_dir/etc/sources.list"
    done
    : > "$apt_dir/etc/deb-src.sources"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # deb822 stanzas: keep those of Debian's archive, turned into deb-src.
        awk 'BEGIN{RS="";ORS="\n\n"} /URIs:[^\n]*debian\.org/ {sub(/Types:[^\n]*/, "Types: deb-src"); print}' "$f" >> "$apt_dir/etc/deb-src.sources"
    done
    mkdir -p "$apt_dir/etc/sources.list.d"
    mv "$apt_dir/etc/deb-src.sources" "$apt_dir/etc/sources.list.d/"
    apt_opts=(-o Dir::State="$apt_dir" -o Dir::State::Lists="$apt_dir/lists"
        -o Dir::Cache="$apt_dir" -o Dir::Etc::SourceList="$apt_dir/etc/sources.list"
        -o Dir::Etc::SourceParts="$apt_dir/etc/sources.list.d" -o Debug::NoLocking=1)
    echo "build-qt.sh: fetching Debian's qt6-base $qt_version source"
    apt-get "${apt_opts[@]}" update -qq
    rm -rf "$work/dl" && mkdir -p "$work/dl"
    (cd "$work/dl" && apt-get "${apt_opts[@]}" source --download-only "qt6-base=$(dpkg-query -W -f='${Version}' qt6-base-dev)")
    rm -rf "$src"
    dpkg-source --no-check -x "$work"/dl/*.dsc "$src" >/dev/null
    touch "$src/.unpacked"
fi

build=$work/build-$key
mkdir -p "$build"
echo "build-qt.sh: configuring Qt $qt_version for x86_64-w64-mingw32 (once per machine)"
cmake -S "$src" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/mingw64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${options[@]}" > "$build/configure.log" 2>&1 || { tail -40 "$build/configure.log" >&2; exit 1; }
echo "build-qt.sh: building (about 1,200 steps; every 50th is shown)"
# Ninja's own [n/N] lines are the progress; one line each keeps a log readable.
NINJA_STATUS='[%f/%t %es] ' cmake --build "$build" -- -j"$(nproc)" | grep --line-buffered -E '^\[[0-9]+/[0-9]+' | awk '{ if (NR % 50 == 0) { print; fflush() } }'
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || { echo "build-qt.sh: the Qt build failed; run again to see the error" >&2; cmake --build "$build" 2>&1 | tail -30 >&2; exit 1; }
cmake --install "$build" >/dev/null
touch "$prefix/.complete"
echo "build-qt.sh: Qt for Windows built in $(( $(date +%s) - started )) s"
echo "$prefix"
