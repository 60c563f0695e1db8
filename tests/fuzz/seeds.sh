#!/usr/bin/env bash
# Writes the fuzzer's seed corpus into the folder $1: the record files of
# tests/fixtures and a few made here, each once read whole and once in small
# blocks. A seed's first byte tells the target how many block sizes follow
# (fuzz_loader.cpp); the record file comes after them.
set -euo pipefail
out=$1
fixtures="$(cd "$(dirname "$0")/../fixtures" && pwd)"
mkdir -p "$out"
made=$(mktemp -d)
trap 'rm -rf "$made"' EXIT

gb() { iconv -f UTF-8 -t GB18030; }

printf '2026/12/1|123456|买家小王|2026/12/8||备注：加急\r\n2026/12/2|7654321|店铺旺旺|2026/12/9|OK|\r\n2026/12/3|||2026/12/18|😀 生日|' | gb >"$made/gb18030_crlf"
printf '2026/12/1|123456|买家|2026/12/8||备注\n2026/12/2|7654321|旺旺|2026/12/9|OK|\n' | gb >"$made/gb18030_lf_only"
printf '2026/12/1|123456|买家小王|2026/12/8||备注\r\n2026/12/2|7654321|店铺|2026/12/9|OK|' >"$made/utf8"
printf '\xef\xbb\xbf2026/12/1|123456|买家小王|2026/12/8||备注\r\n2026/12/2|||2026/12/9|OK|' >"$made/utf8_bom"
printf '\xff\xfe' >"$made/utf16_bom"
printf '2026/12/1|123456|买家|2026/12/8||备注\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$made/utf16_bom"
printf '2026/12/1|1|a|2026/12/8||x\r2026/12/2|2|b\r\r\n   \r\n|\r\nshort|line' >"$made/lone_cr_short_lines"
# Bytes 81-FE then 7C are one GB18030 character whose second byte is "|".
printf '2026/12/3||\x83\x7c\x96\x7c\xac\x7c|2026/12/18||\xbf\x7c\xc0\x7c\x20\xd3\x7c\xd4\x7c' >"$made/bar_as_trail_byte"
printf '1|2|3|4|5|6|7|8\r\n\x80\xff\x81\r\n\x81\x30\x81' >"$made/cells_dropped_and_bad_bytes"
# Read as GB18030 for the byte 80 in a seventh cell; dropping that cell leaves
# bytes that are UTF-8 "记录".
{ printf '璁板綍|a|b|c|d|e|' | gb; printf '\x80'; } >"$made/saved_as_utf8_bytes"
: >"$made/empty"

for f in "$fixtures"/* "$made"/*; do
    name=$(basename "$f")
    { printf '\x00'; cat "$f"; } >"$out/$name"
    { printf '\x03\x00\x02\x06'; cat "$f"; } >"$out/$name.blocks_1_3_7"
done
