#!/usr/bin/env bash
# Cross-builds Dovrel for Windows with MinGW-w64 into build-windows/ and checks it under Wine (on
# a virtual display when there is none): the unit tests that mean something on Windows, the native
# dialog's test (with Wine's Tahoma, the font Windows draws "MS Shell Dlg" with, at 96 DPI and
# again at 144 DPI), an image made from the dialog against the Linux command line's, byte for
# byte, and the exit status that cmd sees. Run by test.sh; alone:
#   scripts/check-windows.sh            build and run
#   scripts/check-windows.sh --build    build only
#   scripts/check-windows.sh --run      check what --build made, without building
#   scripts/check-windows.sh --packages install what it needs, nothing else
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix wine64 googletest xvfb \
  g++ dosfstools fonts-wine
[ "${1:-}" = --packages ] && exit 0

# Only what runs below: the two programs, the unit tests and the dialog's test. Not optimised
# and without debug information, which no step here reads and which makes the static links of
# the test executables slow.
build=build-windows
if [ "${1:-}" != --run ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g0 -DDOVREL_UI=OFF >/dev/null
  cmake --build "$build" -j "$(nproc)" --target dovrel dovrel_console unit_tests dovrel_dlg_win32_test
fi
[ "${1:-}" = --build ] && exit 0

# Debian's wine64 package has its loader here; the wine64 command comes only with other packages.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
export WINEPREFIX=$PWD/$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
if [ ! -d "$WINEPREFIX" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
  "$wineserver" -w 2>/dev/null || true
fi

# The dialog as Windows draws it: Debian's Wine finds no Tahoma of its own and would draw
# "MS Shell Dlg" in DejaVu Sans, wider than the dialog was laid out for.
fonts=$WINEPREFIX/drive_c/windows/Fonts
if [ ! -f "$fonts/tahoma.ttf" ]; then
  mkdir -p "$fonts"
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$fonts/"
  for face in "Tahoma:tahoma.ttf" "Tahoma Bold:tahomabd.ttf"; do
    "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
      /v "${face%%:*} (TrueType)" /t REG_SZ /d "${face#*:}" /f >/dev/null 2>&1
  done
  "$wineserver" -w 2>/dev/null || true
fi
# The windows live in one virtual desktop of Wine's own, a screen with no window manager in
# between: a window that closes is gone at once, instead of after Wine waited for a manager.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1280x800 /f \
  >/dev/null 2>&1
# The screen's scaling, in pixels per inch, for the Wine programs started after it.
set_dpi() {
  "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}
set_dpi 96

# Wine's windows need an X display; without one, a virtual one of our own for this run.
xvfb_pid=
stop_display() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_display EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 130); do
    [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    if kill -0 "$xvfb_pid" 2>/dev/null; then export DISPLAY=":$n"; break; fi
    xvfb_pid=
  done
  [ -n "${DISPLAY:-}" ] || { echo "no virtual display could be started" >&2; exit 1; }
fi

# The dialog's test also makes an image of examples/ for the comparison below.
export SOURCE_DATE_EPOCH=1700000000
compare=$PWD/$build/compare
rm -rf "$compare" && mkdir -p "$compare"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export DOVREL_DIALOG_SOURCE=$(windows_path "$PWD/examples")
export DOVREL_DIALOG_OUTPUT=$(windows_path "$compare/dialog.img")

# These read the images back with fsck.fat and mtools, Linux programs that no Windows shell
# finds. Test executables that cannot be built for Windows at all are left out in CMakeLists.txt.
declare -A linux_tools_only=(
  [fat_tests]=ChainDirectory.ReserveGrowsAFullSubdirectoryByOneCluster:DirectoryTest.FsckAcceptsAFilledTreeOnEveryKind:Fat12.ChainsAcrossFatSectorsPassFsck:Fat32Bookkeeping.InformationSectorMatchesTheFatAfterAllocatingAndFreeing:FileTest.FilesInASubdirectoryOfEveryKindPassFsck:FlushWindow.TwoFatCopiesStayEqualThroughChainWork:*.DefaultLabelOnAFreshVolume/*:*.LabelledVolumePassesFsck/*
)

logs=$build/wine-logs
mkdir -p "$logs"
passed=0 failed=0 skipped=0 broken=()
export DOVREL_EXPECT_DPI=96 DOVREL_EXPECT_FONT=Tahoma
# One test executable under Wine; its log and its counts ("passed failed skipped") land in
# $logs, so that two can run at once.
run_test() {  # executable, log name, gtest arguments
  local exe=$1 name=$2 status=0 p f s; shift 2
  timeout 600 "$wine" "$exe" "$@" >"$logs/$name.log" 2>&1 || status=$?
  count() { grep -E "^\[  $1 *\] [0-9]+ tests?" "$logs/$name.log" | grep -oE '[0-9]+' | head -1 || true; }
  p=$(count PASSED) f=$(count FAILED) s=$(count SKIPPED)
  p=${p:-0} f=${f:-0} s=${s:-0}
  if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi  # ended without its summary
  echo "$p $f $s" >"$logs/$name.counts"
}
add_counts() {  # log name
  local p f s
  read -r p f s <"$logs/$1.counts"
  printf '%-29s %3d passed, %d failed, %d skipped\n' "$1" "$p" "$f" "$s"
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  [ "$f" -eq 0 ] || broken+=("$logs/$1.log")
}
# Each test executable runs in one Wine process, mostly on one core: two lanes at once, the
# application's tests (the longest by far) in one, everything else in turn in the other. The
# dialog's test makes windows, the unit tests make none, so they do not meet.
rm -f "$logs"/*.counts
run_lane() {
  local exe name filter
  for exe in "$@"; do
    name=$(basename "$exe" .exe)
    filter=()
    [ -n "${linux_tools_only[$name]:-}" ] && filter=("--gtest_filter=-${linux_tools_only[$name]}")
    run_test "$exe" "$name" "${filter[@]}"
  done
}
run_lane "$build/builder_tests.exe" &
lane=$!
others=()
for exe in "$build"/*_tests.exe "$build/dovrel_dlg_win32_test.exe"; do
  [ "$exe" = "$build/builder_tests.exe" ] || others+=("$exe")
done
run_lane "${others[@]}"
wait "$lane" || true
for exe in "$build"/*_tests.exe "$build/dovrel_dlg_win32_test.exe"; do
  add_counts "$(basename "$exe" .exe)"
done
# The dialog once more at 150 % scaling.
set_dpi 144
DOVREL_EXPECT_DPI=144 run_test "$build/dovrel_dlg_win32_test.exe" dovrel_dlg_win32_test_144dpi
add_counts dovrel_dlg_win32_test_144dpi
set_dpi 96
for log in "${broken[@]}"; do
  echo "--- failures in $log"
  grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u || true
done

# An image made from the Windows dialog is the Linux command line's, byte for byte.
linux_bin=${DOVREL_LINUX_BIN:-build/dovrel}
if [ ! -x "$linux_bin" ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build -j2 --target dovrel >/dev/null
fi
check() {  # name, then the command that must succeed
  local name=$1; shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $name"; else failed=$((failed + 1)); echo "FAILED: $name"; fi
}
"$linux_bin" --source examples --output "$compare/linux.img" --size 32 --checksum >/dev/null
check "dialog image equals the Linux command line's" cmp "$compare/dialog.img" "$compare/linux.img"

# A script gets the command line's exit status: cmd runs dovrel.com for "dovrel" and waits.
cat >"$compare/statuses.bat" <<'BAT'
@echo off
dovrel --help >help.txt
echo help %errorlevel%
dovrel --output nand.img 2>fail.txt
echo fail %errorlevel%
dovrel --bogus 2>bogus.txt
echo bogus %errorlevel%
dovrel --source examples-missing --output nand.img 2>missing.txt
echo missing %errorlevel%
BAT
cp "$build/dovrel.exe" "$build/dovrel.com" "$compare/"
want=$(printf 'help 0\nfail 2\nbogus 2\nmissing 1')
run_statuses() { (cd "$compare" && timeout 120 "$wine" cmd /c statuses.bat 2>/dev/null | tr -d '\r' || true); }
statuses=$(run_statuses)
# Once, in a CI run, Wine's cmd gave a different answer that no run by hand has
# repeated. Show what it printed, and run the script once more: a fault of dovrel.com gives the
# same wrong statuses again, a hiccup of the emulated shell does not.
if [ "$statuses" != "$want" ]; then
  echo "cmd printed: $(printf '%s' "$statuses" | tr '\n' ';'), running the script once more"
  statuses=$(run_statuses)
  echo "cmd printed: $(printf '%s' "$statuses" | tr '\n' ';')"
fi
check "cmd sees exit statuses 0, 2, 2, 1" test "$statuses" = "$want"
# Windows programs end their lines with CR LF in text they write.
has_line() { tr -d '\r' <"$1" | grep -qx -- "$2"; }
check "help reaches the calling script's file" grep -q -- '--source DIR' "$compare/help.txt"
check "an error reaches the calling script's standard error" \
  has_line "$compare/fail.txt" 'dovrel: missing --source'

echo "Windows (Wine): $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
