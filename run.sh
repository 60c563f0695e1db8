#!/usr/bin/env bash
# Builds Pellaro (Release) and runs it. Its record file, Data.txt, lives beside
# the executable: build/release/src/app/Data.txt.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLARO_BUILD_TESTS=OFF -DPELLARO_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target pellaro
exec build/release/src/app/pellaro "$@"
