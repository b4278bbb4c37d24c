#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build (build/); once in a clang build
# under AddressSanitizer and UndefinedBehaviorSanitizer that links the tests build/ compiled,
# also makes the fuzz targets and fuzzes them (build-sanitize/); and in the Windows cross build
# under Wine. Each stage ends with a line "stage NAME: N s, CPU M s": wall time, which other
# work on the machine stretches, and the processor time (user and system) that the stage's
# programs used, which it does not.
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

scripts/install-deps.sh
scripts/install-deps.sh clang libclang-rt-14-dev
stage_done packages

# The optimised build the packages are made from; line tables only as debug information, which
# halves the compile time of the tests and leaves the code generated the same. The tests' own
# code, which no package holds, is not optimised and carries no debug information: most of the
# compile time goes to it, and unoptimised it compiles in half the time.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVREL_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DDOVREL_TEST_CXX_FLAGS="-O0 -g0"
cmake --build build -j "$jobs"
stage_done build
ctest --test-dir build --output-on-failure -j "$jobs"
stage_done tests

# One clang build serves the sanitizer run of every test and the fuzz targets (the engine, with
# and without held-back writes; the readers of an image, verify among them): the library
# compiled with the fuzzer's coverage, only the fuzz targets linked with libFuzzer. The unit
# tests' own code is not compiled again: their executables link the objects build/ compiled
# against this build's instrumented library. The dialog's test, compiled here, is not optimised;
# the code under test is.
cmake -S . -B build-sanitize -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DDOVREL_TESTS=ON -DDOVREL_SANITIZE=ON -DDOVREL_FUZZ=ON \
  -DDOVREL_TEST_CXX_FLAGS="-O0 -gline-tables-only" -DDOVREL_TEST_OBJECTS_FROM="$PWD/build"
cmake --build build-sanitize -j "$jobs"
stage_done sanitizer-build
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure -j "$jobs"
stage_done sanitizer-tests

# Both fuzz targets at once, each for half a minute over its own copy of the seed corpus; a crash
# fails the command. tests/fuzz/README.md says how to run them longer.
fuzzers=()
for target in engine walk; do
  work=build-sanitize/fuzz-$target
  rm -rf "$work" && mkdir -p "$work/corpus"
  cp tests/fuzz/corpus/* "$work/corpus/"
  "build-sanitize/tests/fuzz/${target}_fuzz" "$work/corpus" -artifact_prefix="$work/" \
    -max_len=65536 -timeout=30 -rss_limit_mb=4096 -max_total_time=30 -print_final_stats=1 \
    >"$work/log" 2>&1 &
  fuzzers+=("$target:$!")
done
fuzz_failed=0
for entry in "${fuzzers[@]}"; do
  target=${entry%%:*}
  if wait "${entry#*:}"; then
    echo "${target}_fuzz: $(grep -E '^(Done|stat::number_of_executed_units)' "build-sanitize/fuzz-$target/log" | tr '\n' ' ')"
  else
    echo "${target}_fuzz failed:"
    cat "build-sanitize/fuzz-$target/log"
    fuzz_failed=1
  fi
done
[ "$fuzz_failed" -eq 0 ]
stage_done fuzz

# The Windows programs, cross-built and checked under Wine.
scripts/check-windows.sh
stage_done windows
