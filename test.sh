#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build (build/); once in a clang build
# under AddressSanitizer and UndefinedBehaviorSanitizer that links the tests build/ compiled,
# also makes the fuzz targets and fuzzes them (build-sanitize/); and in the Windows cross build
# under Wine. The CTest run of build/, the Windows check under Wine and the fuzzing need nothing
# of the stages they run beside, so they run in the background and fill the time those leave a
# core idle (a link, a configure step, the last long test of a CTest run). Each stage ends with a
# line "stage NAME: N s, CPU M s": wall time, which what runs beside it stretches, and the
# processor time (user and system) that the stage's own programs used.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
# Processor time, in whole seconds, of this script and all its finished child processes (the
# utime, stime, cutime and cstime fields of /proc/PID/stat, in clock ticks).
ticks=$(getconf CLK_TCK)
cpu_seconds() {
  local stat
  read -r -a stat <"/proc/$$/stat"
  echo $(((stat[13] + stat[14] + stat[15] + stat[16]) / ticks))
}
stage_started=$(date +%s)
stage_cpu=$(cpu_seconds)
stage_done() {
  local now cpu
  now=$(date +%s) cpu=$(cpu_seconds)
  echo "stage $1: $((now - stage_started)) s, CPU $((cpu - stage_cpu)) s"
  stage_started=$now stage_cpu=$cpu
}

# Background stages: each in a process group of its own (killed with this script when it stops
# early), its output in a log that is printed when it is waited for, its times measured alone.
# Each is started from a subshell that ends at once: it is no child of this script, so its
# processor time is not counted into the stages it runs beside, only into its own line.
declare -A background
stop_background() {
  local pid
  for pid in "${background[@]}"; do kill -- "-$pid" 2>/dev/null || true; done
}
trap stop_background EXIT
start_background() {  # name, command...
  local name=$1 base=build/stage-logs/$1
  shift
  mkdir -p build/stage-logs
  rm -f "$base".*
  (setsid bash -c 'echo $$ >"$0.pid.new" && mv "$0.pid.new" "$0.pid"
    /usr/bin/time -f "%e %U %S" -o "$0.time" "$@" >"$0.log" 2>&1
    echo $? >"$0.status.new" && mv "$0.status.new" "$0.status"' "$base" "$@" &)
  until [ -e "$base.pid" ]; do sleep 0.1; done
  background[$name]=$(<"$base.pid")
}
finish_background() {  # name: waits for it, prints its log and its stage line; fails as it did
  local name=$1 base=build/stage-logs/$1
  until [ -e "$base.status" ]; do
    # Gone without a status (killed from outside): failed, and not waited for any longer.
    if ! kill -0 "${background[$name]}" 2>/dev/null && [ ! -e "$base.status" ]; then
      echo "background stage $name ended without a status" >>"$base.log"
      echo 1 >"$base.status"
    fi
    sleep 1
  done
  unset "background[$name]"
  cat "$base.log"
  tail -n 1 "$base.time" |
    awk -v name="$name" '{ printf "stage %s (in the background): %.0f s, CPU %.0f s\n", name, $1, $2 + $3 }'
  return "$(<"$base.status")"
}

scripts/install-deps.sh test
# Every program the tests may call, with the version of the package that brought it.
scripts/test-programs.sh
stage_done packages

# The optimised build the packages are made from; line tables only as debug information, which
# halves the compile time of the tests and leaves the code generated the same. The tests' own
# code, which no package holds, is not optimised and carries no debug information: most of the
# compile time goes to it, and unoptimised it compiles in half the time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVREL_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DDOVREL_TEST_CXX_FLAGS="-O0 -g0"
cmake --build build -j "$jobs"
stage_done build

# Two compilers at once slow each other down (each takes a third more processor time here), a
# compiler beside tests much less: each build from here on runs beside the tests of the one
# before it. The tests of build/, beside the Windows cross build.
start_background tests ctest --test-dir build --output-on-failure -j "$jobs"
scripts/check-windows.sh --build
stage_done windows-build
# The Windows programs checked under Wine, beside the sanitizer build (which takes the test
# objects it links from build/).
start_background windows scripts/check-windows.sh --run

# One clang build serves the sanitizer run of every test and the fuzz targets (the engine, with
# and without held-back writes; the readers of an image, verify among them; the exclude
# patterns): the library
# compiled with the fuzzer's coverage, only the fuzz targets linked with libFuzzer. The unit
# tests' own code is not compiled again: their executables link the objects build/ compiled
# against this build's instrumented library. The dialog's test, compiled here, is not optimised;
# the code under test is.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DDOVREL_TESTS=ON -DDOVREL_SANITIZE=ON -DDOVREL_FUZZ=ON \
  -DDOVREL_TEST_CXX_FLAGS="-O0 -gline-tables-only" -DDOVREL_TEST_OBJECTS_FROM="$PWD/build"
cmake --build build-sanitize -j "$jobs"
stage_done sanitizer-build
# The fuzz targets, a fixed number of inputs each, beside the sanitizer run of the tests.
start_background fuzz scripts/fuzz.sh build-sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
stage_done sanitizer-tests

failed=0
finish_background tests || failed=1
finish_background fuzz || failed=1
finish_background windows || failed=1
[ "$failed" -eq 0 ]
