#!/usr/bin/env bash
# Installs the Debian packages one job needs, if any are missing; does nothing
# slow when everything is there.
#
# Usage: scripts/setup.sh run|test|bench|windows
#   run    build and run the program (./run.sh); libxcb1-dev lets a second
#          start hand the focus to the running copy on X11, librsvg2-bin draws the
#          installed icons from their SVG, libqt6sql6-psql is Qt's PostgreSQL
#          driver that team mode loads, libpq-dev its client library's header,
#          libxlsxwriter-dev writes the .xlsx export
#   test   run, plus the tools the tests use (clang and its libFuzzer for the
#          fuzz test; the .desktop and AppStream validators and dpkg-dev for
#          the package tests; trayer, a small panel with a system tray, for
#          the tray test; openbox and wmctrl for scripts/screenshots.sh and
#          the window placement test; dbus-daemon for the notifications
#          test's session bus; PostgreSQL
#          15 for the team tests' throw-away servers; LibreOffice's Calc and its
#          Python bridge for the spreadsheet round trip, unzip to read an .xlsx) and
#          Google Benchmark, because the test build also
#          builds the benchmarks to keep them working (./test.sh)
#   bench  run, plus Google Benchmark, the timers of bench/run and PostgreSQL 15
#          for team mode's figures
#   windows  run, plus what builds and tests the Windows program: MinGW-w64,
#          ImageMagick for its icon, zip, dpkg-dev for the Debian sources it
#          cross-builds (Qt, OpenSSL, libpq, zlib, libxlsxwriter), make and perl
#          for OpenSSL's and PostgreSQL's builds, NSIS (makensis) for its
#          installer, and Wine (wine64 is the 64-bit loader; wine puts `wine`
#          and `wineserver` on PATH); openssl makes the TLS tests' certificates
set -euo pipefail

run_packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libgl-dev qt6-translations-l10n
    libxcb1-dev fonts-noto-cjk librsvg2-bin
    libqt6sql6-psql libpq-dev
    libxlsxwriter-dev
)
windows_packages=(
    "${run_packages[@]}"
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    imagemagick zip unzip dpkg-dev make perl wine wine64 xvfb xauth xdotool x11-apps
    nsis openssl
)
test_packages=(
    "${run_packages[@]}"
    xvfb xauth xdotool x11-apps x11-utils xclip imagemagick poppler-utils trayer openbox wmctrl dbus-daemon
    libbenchmark-dev
    clang libclang-rt-14-dev
    desktop-file-utils appstream dpkg-dev file
    postgresql-15 postgresql-common
    libreoffice-calc-nogui python3-uno unzip
    "${windows_packages[@]}"
)
bench_packages=(
    "${run_packages[@]}"
    libbenchmark-dev hyperfine python3
    postgresql-15 postgresql-common
)

case ${1:-} in
    run) packages=("${run_packages[@]}") ;;
    test) packages=("${test_packages[@]}") ;;
    bench) packages=("${bench_packages[@]}") ;;
    windows) packages=("${windows_packages[@]}") ;;
    *)
        echo "usage: $0 run|test|bench|windows" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# sudo drops most of the environment, so the variable goes inside it.
if [ "$(id -u)" -eq 0 ]; then
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
elif command -v sudo >/dev/null 2>&1; then
    apt=(sudo env DEBIAN_FRONTEND=noninteractive apt-get)
else
    {
        echo "$0: these packages are missing: ${missing[*]}"
        echo "Install them as root, then run this again:"
        echo "    apt-get update && apt-get install --no-install-recommends ${missing[*]}"
    } >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
