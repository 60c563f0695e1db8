#!/usr/bin/env bash
# Builds Pellaro (Release) and runs it. The records live outside the source
# and build folders, in the user's data folder, where an installed Pellaro
# keeps them too: ${XDG_DATA_HOME:-~/.local/share}/Pellaro/Data.txt. Deleting
# build/ or `git clean -xdf` leaves them alone. Arguments go to the program
# (`./run.sh --help`; a later `--data-folder DIR` wins).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLARO_BUILD_TESTS=OFF -DPELLARO_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target pellaro

data=${XDG_DATA_HOME:-$HOME/.local/share}/Pellaro
mkdir -p "$data"
# Earlier versions of this script kept the records beside the built program,
# inside build/. Move them out once, while the data folder has none.
old=build/release/src/app
shopt -s nullglob
name='[dD][aA][tT][aA].[tT][xX][tT]'
old_files=("$old"/$name)
new_files=("$data"/$name)
if [[ ${#old_files[@]} -eq 1 && ${#new_files[@]} -eq 0 ]]; then
    mv -n "${old_files[0]}" "$old"/$name.*.bak "$data"/
    echo "run.sh: moved the records from $old to $data"
fi
shopt -u nullglob

exec build/release/src/app/pellaro --data-folder "$data" "$@"
