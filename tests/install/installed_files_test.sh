#!/usr/bin/env bash
# `cmake --install` of the build: the program, its menu entry, its icons in
# the theme's sizes, its AppStream metainfo and the marker that tells the
# installed program to keep its records in the user's data folder. The entry
# and the metainfo pass their validators; the installed program and a copy of
# it in a folder of its own name their data folders and one version.
# Usage: installed_files_test.sh <build folder> <version from CMake> <application id>
set -euo pipefail

build=${1:?usage: installed_files_test.sh <build folder> <version> <application id>}
version=${2:?}
id=${3:?}
work=$(mktemp -d "${TMPDIR:-/tmp}/pellaro-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install failed: $(cat "$work/install.log")"

desktop=$prefix/share/applications/$id.desktop
metainfo=$prefix/share/metainfo/$id.metainfo.xml
for f in "$prefix/bin/pellaro" "$desktop" "$metainfo" "$prefix/share/icons/hicolor/scalable/apps/$id.svg"; do
    [[ -f $f ]] || fail "not installed: ${f#"$prefix"/}"
done

# The installed program carries no benchmark hook: nothing in it acts on the
# records by itself.
if strings "$prefix/bin/pellaro" | grep -qE 'PELLARO_BENCH|startBenchAction|买家bench'; then
    fail "the installed program contains the benchmark hook"
fi

# Validators: no errors, and no warnings either.
desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || fail "desktop-file-validate: $(cat "$work/desktop.log")"
[[ ! -s $work/desktop.log ]] || fail "desktop-file-validate: $(cat "$work/desktop.log")"
appstreamcli validate --no-net --pedantic "$metainfo" >"$work/appstream.log" 2>&1 \
    || fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -qE '^[EWIP]:' "$work/appstream.log" && fail "appstreamcli validate: $(cat "$work/appstream.log")"

# What the menu shows: a Chinese name and comment, in Office, with our icon.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ -n $(entry 'Name\[zh_CN\]') ]] || fail "the menu entry has no Chinese name"
[[ $(entry 'Comment\[zh_CN\]') == *订单* ]] || fail "the menu entry has no Chinese comment"
[[ ";$(entry Categories)" == *";Office;"* ]] || fail "the menu entry is not in Office: $(entry Categories)"
[[ $(entry Icon) == "$id" ]] || fail "the menu entry's icon is $(entry Icon), not $id"
[[ $(entry Exec) == pellaro* ]] || fail "the menu entry starts $(entry Exec)"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo names another entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"

# Every size drawn, and drawn at its size.
for size in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    [[ -f $png ]] || fail "no ${size}x$size icon"
    file "$png" | grep -q "PNG image data, $size x $size," || fail "the ${size}x$size icon is $(file -b "$png")"
done

# The installed program keeps its records in the user's data folder; a copy
# of it in a folder of its own keeps them beside itself. Both say one version.
home=$work/home
mkdir -p "$home"
run() { env HOME="$home" XDG_DATA_HOME="$home/data" "$@"; }
help=$(run "$prefix/bin/pellaro" --help) || fail "--help failed"
[[ $help == *"$home/data/Pellaro"* ]] || fail "the installed program does not name the user's data folder: $help"
mkdir "$work/own"
cp "$prefix/bin/pellaro" "$work/own/"
help=$(run "$work/own/pellaro" --help) || fail "--help failed"
[[ $help == *"$work/own"$'\n'* ]] || fail "a copy in its own folder does not name that folder: $help"
for exe in "$prefix/bin/pellaro" "$work/own/pellaro"; do
    [[ $(run "$exe" --version) == "Pellaro $version" ]] || fail "$exe --version says: $(run "$exe" --version)"
done
[[ ! -e $home/data ]] || fail "--help or --version made a data folder"
echo "PASS: installed files validated, icons at their sizes, data folders and version as expected"
