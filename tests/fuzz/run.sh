#!/usr/bin/env bash
# Fuzzes the record file's load -> save -> load for the given seconds (default
# 60): builds the target with clang in build/fuzz, seeds the corpus and runs
# libFuzzer. The corpus it grows stays in build/fuzz/corpus for the next run;
# an input that fails is kept in build/fuzz/findings/ and this exits non-zero.
# Rerun one with: build/fuzz/tests/fuzz/fuzz_loader FILE
set -euo pipefail
seconds=${1:-60}
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/fuzz"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DPELLARO_FUZZ=ON -DPELLARO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_loader

rm -rf "$build/seeds"
"$root/tests/fuzz/seeds.sh" "$build/seeds"
mkdir -p "$build/corpus" "$build/findings"

# Every save syncs the file and its folder; on a memory file system that
# costs nothing.
work=$(mktemp -d -p "$([ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")" pellaro-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

TMPDIR="$work" "$build/tests/fuzz/fuzz_loader" "$build/corpus" "$build/seeds" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/" -print_final_stats=1
