#!/usr/bin/env bash
# Packs the unpacked Windows program (build.sh's stage folder) as an installer:
#     make-installer.sh <stage> <version> <icon> <setup.exe>
# packaging/windows/pellaro.nsi says what it installs; this lists the files.
set -euo pipefail
stage=$(cd "${1:?usage: make-installer.sh <stage> <version> <icon> <setup.exe>}" && pwd)
version=${2:?}
icon=$(realpath "${3:?}")
out=$(realpath -m "${4:?}")
cd "$(dirname "$0")/../.."
# The name pellaro.exe looks for beside itself (src/app/CMakeLists.txt).
marker=installed.txt

# One File line per file, folder by folder, and the uninstaller's Delete of
# each, then its folders, deepest first (RMDir leaves a folder that is not
# empty: whatever the user put there stays).
files=$(mktemp --suffix=.nsh)
trap 'rm -f "$files"' EXIT
{
    echo '!macro InstallFiles'
    (cd "$stage" && find . -type d | sort) | while read -r dir; do
        rel=${dir#.}
        echo "    SetOutPath \"\$INSTDIR${rel//\//\\}\""
        (cd "$stage/$dir" && find . -maxdepth 1 -type f | sort) | while read -r f; do
            echo "    File \"$stage${rel}/${f#./}\""
        done
    done
    echo '    SetOutPath "$INSTDIR"'
    echo '!macroend'
    echo '!macro UninstallFiles'
    (cd "$stage" && find . -type f | sort) | while read -r f; do
        f=${f#./}
        echo "    Delete \"\$INSTDIR\\${f//\//\\}\""
    done
    (cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
        d=${d#./}
        echo "    RMDir \"\$INSTDIR\\${d//\//\\}\""
    done
    echo '!macroend'
} >"$files"

makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$files" -DICON="$icon" \
    -DMARKER="$marker" -DOUTFILE="$out" packaging/windows/pellaro.nsi >&2
