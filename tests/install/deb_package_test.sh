#!/usr/bin/env bash
# The Debian package: cpack builds it from the build folder; it depends on what
# the program needs at run time; unpacked into a temporary root, its program
# runs with a temporary home, reads and writes the records in that home's
# data folder, and leaves nothing beside itself.
# Usage (under an X server, e.g. xvfb-run): deb_package_test.sh <build folder> <path to pellaro> <application id>
set -euo pipefail

build=${1:?usage: deb_package_test.sh <build folder> <path to pellaro> <application id>}
exe=${2:?}
id=${3:?}
name=deb
source "$(dirname "$0")/../e2e/common.sh"

(cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log" 2>&1 || fail "cpack failed: $(tail -n 20 "$work/cpack.log")"
deb=$(ls "$work"/pkg/pellaro_*.deb 2>/dev/null | head -n 1)
[[ -f $deb ]] || fail "cpack made no package: $(ls "$work/pkg")"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6network6 qt6-qpa-plugins fonts-noto-cjk; do
    [[ $depends == *"$needed"* ]] || fail "the package does not depend on $needed: $depends"
done
dpkg-deb -c "$deb" >"$work/contents.txt"
for path in ./usr/bin/pellaro "./usr/share/applications/$id.desktop" "./usr/share/metainfo/$id.metainfo.xml" \
    "./usr/share/icons/hicolor/48x48/apps/$id.png" ./usr/share/pellaro/installed; do
    grep -q " $path\$" "$work/contents.txt" || fail "the package lacks $path"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
home=$work/home
data=$home/.local/share/Pellaro
mkdir -p "$data"
today=$(date +%Y/%-m/%-d)
# A record due today, with a line break after it that the start-up check's save drops.
printf '%s\r\n' "2026/1/5|24681357|packaged|$today||" >"$data/Data.txt"
printf '%s' "2026/1/5|24681357|packaged|$today||" >"$work/expected.txt"

HOME=$home XDG_DATA_HOME=$home/.local/share "$root/usr/bin/pellaro" >"$log" 2>&1 &
pid=$!
wait_for 20 find_window '^检查结果$' || fail "the unpacked program did not show the record due in the home's data folder"
wait_for 20 find_window '^Pellaro$' || fail "the unpacked program's main window did not appear"
main=$win
saved() { cmp -s "$data/Data.txt" "$work/expected.txt"; }
wait_for 10 saved || fail "the records were not saved in $data"
[[ -f $data/.pellaro.lock ]] || fail "the program does not hold its lock in the home's data folder"
strays=$(find "$root" -iname 'data.txt*' -o -name '.pellaro*')
[[ -z $strays ]] || fail "the program wrote beside itself: $strays"
end_program "$main"
echo "PASS: the package installs the program, which keeps its records in the home's data folder"
