#!/usr/bin/env bash
# pellaro.exe's manifest, read from the zip's program: long paths, the
# user's own rights (no elevation, no VirtualStore), the Windows versions it
# is made for. No Wine: Windows reads it before the program runs.
# Usage: manifest_test.sh <zip> [<hold_file.exe>]
set -euo pipefail
zip=${1:?usage: manifest_test.sh <zip>}
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -f $zip ]] || fail "no Windows zip at $zip (scripts/windows/build.sh makes it)"

manifest=$(unzip -p "$zip" '*/pellaro.exe' | tr -d '\r\n' | grep -a -o '<assembly .*</assembly>' || true)
[[ -n $manifest ]] || fail "pellaro.exe carries no manifest"
for want in '<ws2:longPathAware>true</ws2:longPathAware>' 'level="asInvoker"' \
    '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' 'processorArchitecture="amd64"'; do
    [[ $manifest == *"$want"* ]] || fail "the manifest lacks $want: $manifest"
done
echo "PASS: pellaro.exe declares long paths, the user's rights and Windows 10 and 11"
