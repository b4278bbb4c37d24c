#!/usr/bin/env bash
# Makes the Windows download: a zip with dovrel.exe (the dialog; a double click shows it with no
# console), dovrel.com (the same program for cmd and PowerShell, which run it for "dovrel", wait
# for it and get its exit status), the README, Dovrel's licence and the licence texts of the
# run-time libraries that are linked into both.
#   scripts/package-windows.sh [ZIP]     (default: build-windows-release/dovrel-windows-x64.zip)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix zip

build=build-windows-release
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=MinSizeRel -DDOVREL_UI=OFF -DDOVREL_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target dovrel dovrel_console

zip_path=$(realpath -m "${1:-$build/dovrel-windows-x64.zip}")
stage=$build/package/dovrel
rm -rf "$build/package" && mkdir -p "$stage/licences"
for program in dovrel.exe dovrel.com; do
  x86_64-w64-mingw32-strip -o "$stage/$program" "$build/$program"
  # Nothing but the system's own DLLs: the program runs on a bare Windows.
  others=$(x86_64-w64-mingw32-objdump -p "$stage/$program" | sed -n 's/.*DLL Name: //p' |
           grep -viE '^(kernel32|user32|gdi32|comctl32|comdlg32|ole32|oleaut32|shell32|advapi32|msvcrt|shlwapi|uuid)\.dll$' || true)
  if [ -n "$others" ]; then echo "$program needs $others" >&2; exit 1; fi
done
sed 's/$/\r/' README.md >"$stage/README.txt"

# Dovrel's own licence, beside those of what is linked into it.
cp LICENSE "$stage/licences/dovrel-MIT.txt"
# The compiler's run-time (libgcc, libstdc++: GPL 3 with the GCC run-time library exception) and
# the MinGW-w64 run-time with its thread library (zlib, MIT and BSD-style terms), as Debian
# describes the packages they come from.
cp /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright "$stage/licences/gcc-runtime-libstdc++.txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/mingw-w64-runtime-winpthreads.txt"
cp /usr/share/common-licenses/GPL-3 "$stage/licences/GPL-3.txt"
for text in "$stage"/licences/*.txt; do sed -i 's/$/\r/' "$text"; done

rm -f "$zip_path"
(cd "$build/package" && zip -q -r -X "$zip_path" dovrel)
echo "$zip_path"
unzip -l "$zip_path"
