#!/usr/bin/env bash
# Builds Dovrel into build/ and makes an image of a folder.
#   ./build.sh [SOURCE_DIR [OUTPUT_FILE [more dovrel options]]]
# Without arguments: the folder examples/ into build/examples.img.
set -euo pipefail
cd "$(dirname "$0")"

# What building needs (the compiler, CMake, Ninja, Qt for the dialog); the tests' packages come with test.sh.
scripts/install-deps.sh build
# The command and the dialog, all that `cmake --install build` installs.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVREL_TESTS=OFF >/dev/null
cmake --build build

source_dir=${1:-examples}
output_file=${2:-build/examples.img}
shift $(( $# < 2 ? $# : 2 ))
build/dovrel --source "$source_dir" --output "$output_file" "$@"
