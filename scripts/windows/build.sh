#!/usr/bin/env bash
# Builds the Windows program from this tree and packs it as a portable zip
# and an installer:
#     build/windows/pellaro-<version>-windows-x64.zip
#     build/windows/pellaro-<version>-setup.exe
# pellaro.exe, the Qt DLLs and plugins it loads, libpq and OpenSSL for team
# mode, Qt's Chinese texts and the MinGW runtime; unzipped anywhere, it keeps
# Data.txt beside pellaro.exe; installed, in %APPDATA%\Pellaro. Builds the Qt
# for Windows and the libraries first when the cache lacks them (build-qt.sh,
# build-libs.sh), saying how far they are on stderr.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/setup.sh windows

qt=$(scripts/windows/build-qt.sh)
[ -f "$qt/.complete" ] || { echo "build.sh: no Qt for Windows at $qt" >&2; exit 1; }
openssl=$(scripts/windows/build-libs.sh openssl)
libpq=$(scripts/windows/build-libs.sh libpq)
xlsxwriter=$(scripts/windows/build-libs.sh xlsxwriter)

build=build/windows/cmake
# A build configured against another Qt for Windows (its options changed)
# starts afresh: CMake keeps a toolchain for good once it has configured.
if [ -f "$build/CMakeCache.txt" ] && ! grep -qF "$qt/lib/cmake/Qt6/qt.toolchain.cmake" "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
mkdir -p "$build"
# Qt's own toolchain file loads ours (the one Qt was built with) and adds the
# Qt for Windows to where the cross build may look; libpq and libxlsxwriter
# are found there as on Linux, so team mode and the .xlsx export come in the
# same way.
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/scripts/windows/mingw64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$libpq;$xlsxwriter" -DPostgreSQL_ROOT="$libpq" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DPELLARO_BUILD_TESTS=OFF -DPELLARO_BUILD_BENCH=OFF >"build/windows/configure.log" 2>&1 \
    || { tail -n 30 build/windows/configure.log >&2; echo "build.sh: configuring failed; see build/windows/configure.log" >&2; exit 1; }
# The Windows program is the whole program: a build that lost team mode or the
# .xlsx export (a library not found) is a failure, not a smaller zip.
for wanted in PELLARO_HAVE_TEAM PELLARO_HAVE_XLSX PELLARO_HAVE_PRINT; do
    grep -Eqs -- "-D$wanted(=1)?( |$)" "$build/build.ninja" \
        || { echo "build.sh: the Windows build has no $wanted; see build/windows/configure.log" >&2; exit 1; }
done
cmake --build "$build" --target pellaro

version=$(sed -n 's/^project(Pellaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=pellaro-$version-windows-x64
stage=build/windows/$name
rm -rf "$stage" && mkdir -p "$stage/platforms" "$stage/styles" "$stage/sqldrivers" \
    "$stage/translations"
cp "$build/src/app/pellaro.exe" "$stage/"
for module in Core Gui Widgets Network Sql PrintSupport; do
    cp "$qt/bin/Qt6$module.dll" "$stage/"
done
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
# Team mode: Qt's PostgreSQL driver, libpq and the OpenSSL it speaks TLS with.
cp "$qt/plugins/sqldrivers/qsqlpsql.dll" "$stage/sqldrivers/"
cp "$libpq/bin/libpq.dll" "$openssl"/bin/libssl-*.dll "$openssl"/bin/libcrypto-*.dll "$stage/"
# Qt's texts are the same files on every system.
cp /usr/share/qt6/translations/qtbase_zh_CN.qm "$stage/translations/"
gcc_dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")
for dll in "$gcc_dir/libstdc++-6.dll" "$gcc_dir/libgcc_s_seh-1.dll" /usr/x86_64-w64-mingw32/lib/libwinpthread-1.dll; do
    cp "$dll" "$stage/"
done
x86_64-w64-mingw32-strip "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll

# Every DLL a file imports must be in the zip or part of Windows itself.
missing=$(for f in "$stage"/*.exe "$stage"/*.dll "$stage"/*/*.dll; do
    x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p'
done | sort -u | while read -r dll; do
    lower=$(echo "$dll" | tr 'A-Z' 'a-z')
    # Windows finds DLLs whatever their case (qsqlpsql.dll imports LIBPQ.dll).
    # Windows's own: an import library in MinGW's root (WINSPOOL.DRV's is
    # libwinspool.a), or an API set.
    (cd "$stage" && find . -maxdepth 1 -type f -iname "$dll" | grep -q .) \
        || [ -e "/usr/x86_64-w64-mingw32/lib/lib${lower%.*}.a" ] \
        || [[ $lower == api-ms-win-* ]] || echo "$dll"
done)
[ -z "$missing" ] || { echo "build.sh: the zip lacks: $missing" >&2; exit 1; }

zip_path=build/windows/$name.zip
rm -f "$zip_path"
(cd build/windows && zip -qr -9 "$name.zip" "$name")
echo "build.sh: $zip_path ($(du -k "$zip_path" | cut -f1) KiB)"

setup_path=build/windows/pellaro-$version-setup.exe
scripts/windows/make-installer.sh "$stage" "$version" "$build/src/app/windows/pellaro.ico" "$setup_path"
echo "build.sh: $setup_path ($(du -k "$setup_path" | cut -f1) KiB)"
