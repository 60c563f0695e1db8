#!/usr/bin/env bash
# Builds Pellaro and its tests with AddressSanitizer and UBSan, then runs every
# test: the record store, the windows (offscreen) and the real program under
# Xvfb, the last two with leak checking. Arguments go to ctest, e.g. `-L core`
# for one kind of test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh test
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLARO_SANITIZE=ON >/dev/null
cmake --build build/test
cd build/test
ctest --output-on-failure -j2 --timeout 600 "$@"
