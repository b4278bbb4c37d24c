#!/usr/bin/env bash
# Time and peak memory of making the largest image: a 32768 MiB target (32112 MiB volume, FAT32
# with 16 KiB clusters) of an empty folder. Only the system area is written (about 8 MiB).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
describe_machine
mkdir "$BENCH_WORK/empty"

for run in 1 2 3; do
  rm -f "$BENCH_WORK/big.img"
  measure "dovrel --size 32768 (run $run)" \
    "$DOVREL_BIN" --source "$BENCH_WORK/empty" --output "$BENCH_WORK/big.img" --size 32768
done
echo "image length: $(stat -c %s "$BENCH_WORK/big.img") bytes"
rm -f "$BENCH_WORK/big.img"
measure "dovrel --size 32768 --checksum" \
  "$DOVREL_BIN" --source "$BENCH_WORK/empty" --output "$BENCH_WORK/big.img" --size 32768 --checksum
rm -f "$BENCH_WORK/big.img"

# The same volume made by mkfs.fat on a sparse file of the full size, for comparison.
if command -v mkfs.fat >/dev/null; then
  measure "mkfs.fat -F 32 -s 32 -f 1 (sparse 32112 MiB)" bash -c '
    truncate -s $((32112 * 1048576)) "$1" && mkfs.fat -F 32 -s 32 -f 1 -n MERIDOX "$1"' _ \
    "$BENCH_WORK/mkfs.img"
fi
