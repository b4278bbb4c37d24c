#!/usr/bin/env bash
# Cross-builds Dovrel for Windows with MinGW-w64 into build-windows/ and runs the unit tests that
# mean something on Windows under Wine. Not part of the test command: a check of the Windows side
# of the platform layer, run by hand.
#   scripts/check-windows.sh            build and run
#   scripts/check-windows.sh --build    build only
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest

build=build-windows
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Debug -DDOVREL_UI=OFF >/dev/null
cmake --build "$build" -j2
[ "${1:-}" = --build ] && exit 0

# Debian's wine64 package has its loader here; the wine64 command comes only with other packages.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
export WINEPREFIX=$PWD/$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w 2>/dev/null || wineserver -w 2>/dev/null || true
fi

# These read the images back with fsck.fat and mtools, Linux programs that no Windows shell
# finds. Test executables that cannot be built for Windows at all are left out in CMakeLists.txt.
declare -A linux_tools_only=(
  [dir_cursor_test]=ChainDirectory.ReserveGrowsAFullSubdirectoryByOneCluster
  [directory_test]=DirectoryTest.FsckAcceptsAFilledTreeOnEveryKind
  [fat_chain_test]=Fat12.ChainsAcrossFatSectorsPassFsck:Fat32Bookkeeping.InformationSectorMatchesTheFatAfterAllocatingAndFreeing
  [fat_file_test]=FileTest.FilesInASubdirectoryOfEveryKindPassFsck
  [fat_volume_test]=FlushWindow.TwoFatCopiesStayEqualThroughChainWork
  [volume_label_test]='*.DefaultLabelOnAFreshVolume/*:*.LabelledVolumePassesFsck/*'
)

logs=$build/wine-logs
mkdir -p "$logs"
passed=0 failed=0 skipped=0 broken=()
for exe in "$build"/*_test.exe; do
  name=$(basename "$exe" .exe)
  filter=()
  [ -n "${linux_tools_only[$name]:-}" ] && filter=("--gtest_filter=-${linux_tools_only[$name]}")
  status=0
  timeout 600 "$wine" "$exe" "${filter[@]}" >"$logs/$name.log" 2>&1 || status=$?
  count() { grep -E "^\[  $1 *\] [0-9]+ tests?" "$logs/$name.log" | grep -oE '[0-9]+' | head -1 || true; }
  p=$(count PASSED) f=$(count FAILED) s=$(count SKIPPED)
  p=${p:-0} f=${f:-0} s=${s:-0}
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi  # ended without its summary
  printf '%-22s %3d passed, %d failed, %d skipped\n' "$name" "$p" "$f" "$s"
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  [ "$f" -eq 0 ] || broken+=("$logs/$name.log")
done
for log in "${broken[@]}"; do
  echo "--- failures in $log"
  grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u || true
done
echo "Windows (Wine): $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
