#!/usr/bin/env bash
# Fuzzes the targets of a libFuzzer build (-DDOVREL_FUZZ=ON, see tests/fuzz/README.md) at once,
# each over its own copy of its seed corpus, for a fixed number of inputs: as much checking on a
# busy machine as on an idle one. A crash fails the script and leaves the input beside the
# target's log in BUILD/fuzz-TARGET/. Run by test.sh; alone:
#   scripts/fuzz.sh [BUILD [ENGINE_INPUTS [WALK_INPUTS [EXCLUDE_INPUTS]]]]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-sanitize}
# About half a minute each on one core of an idle machine; the walk reads every file of each
# image it is given and so runs fewer. The exclude patterns take a few seconds: their inputs are
# short texts.
declare -A inputs=([engine]=${2:-12000} [walk]=${3:-2500} [exclude]=${4:-10000})
declare -A corpus=([engine]=corpus [walk]=corpus [exclude]=exclude_corpus)
declare -A max_len=([engine]=65536 [walk]=65536 [exclude]=4096)

declare -A pids
for target in engine walk exclude; do
  work=$build/fuzz-$target
  rm -rf "$work" && mkdir -p "$work/corpus"
  cp "tests/fuzz/${corpus[$target]}"/* "$work/corpus/"
  # The time limit only bounds a run that has gone wrong in a way libFuzzer does not catch.
  "$build/tests/fuzz/${target}_fuzz" "$work/corpus" -artifact_prefix="$work/" \
    -runs="${inputs[$target]}" -max_len="${max_len[$target]}" -timeout=30 -rss_limit_mb=4096 \
    -max_total_time=900 -print_final_stats=1 >"$work/log" 2>&1 &
  pids[$target]=$!
done
failed=0
for target in engine walk exclude; do
  if wait "${pids[$target]}"; then
    echo "${target}_fuzz: $(grep -E '^(Done|stat::number_of_executed_units)' "$build/fuzz-$target/log" | tr '\n' ' ')"
  else
    echo "${target}_fuzz failed:"
    cat "$build/fuzz-$target/log"
    failed=1
  fi
done
exit "$failed"
