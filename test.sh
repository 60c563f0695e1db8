#!/usr/bin/env bash
# Builds Pellaro and its tests with AddressSanitizer and UBSan, and the
# Windows zip, then runs every test: the record store, the windows
# (offscreen), the real program under Xvfb, the last two with leak checking,
# and the Windows program under Wine. Arguments go to ctest, e.g. `-L core`
# for one kind of test. The first run on a machine also builds Qt for
# Windows from Debian's source (scripts/windows/build-qt.sh), once.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
scripts/windows/build.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLARO_SANITIZE=ON >/dev/null
cmake --build build/test
cd build/test
ctest --output-on-failure -j2 --timeout 600 "$@"
