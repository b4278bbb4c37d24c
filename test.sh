#!/usr/bin/env bash
# Builds everything and runs every test: once in a normal build (build/) and once under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/).
set -euo pipefail
cd "$(dirname "$0")"

scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOVREL_TESTS=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDOVREL_TESTS=ON -DDOVREL_SANITIZE=ON
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The fuzz targets (the engine, with and without held-back writes; the readers of an image, verify
# among them), built with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-fuzz/), run for a minute together, each over its own copy of the seed corpus; a crash
# fails the command. tests/fuzz/README.md says how to run them longer.
scripts/install-deps.sh clang libclang-rt-14-dev
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDOVREL_FUZZ=ON -DDOVREL_TESTS=OFF -DDOVREL_UI=OFF
cmake --build build-fuzz -j "$jobs" --target engine_fuzz walk_fuzz
for target in engine walk; do
  rm -rf "build-fuzz/work-$target" && mkdir -p "build-fuzz/work-$target"
  cp tests/fuzz/corpus/* "build-fuzz/work-$target/"
  "build-fuzz/tests/fuzz/${target}_fuzz" "build-fuzz/work-$target" -artifact_prefix=build-fuzz/ \
    -max_len=65536 -timeout=30 -rss_limit_mb=4096 -max_total_time=30 -print_final_stats=1
done

# The Windows programs, cross-built and checked under Wine.
scripts/check-windows.sh
