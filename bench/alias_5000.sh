#!/usr/bin/env bash
# One folder of 5,000 files whose long names share their first six characters, so every file
# after the fifth needs a hashed numbered alias; each alias tried costs a scan of the folder.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
describe_machine
SRC="$BENCH_WORK/src"
COUNT=${ALIAS_COUNT:-5000}
make_files "$SRC" "$COUNT" $((COUNT * 100)) 'f"aliases/longfilename number {i:05d}.txt"'
echo "source: $COUNT files in one folder"

measure "dovrel $COUNT aliased names (64 MiB, FAT32)" \
  "$DOVREL_BIN" --source "$SRC" --output "$BENCH_WORK/alias.img" --size 64
rm -f "$BENCH_WORK/alias.img"

if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
  # mcopy's own alias search grows fast with the count: it is cut off after COMPARE_TIMEOUT s.
  measure "mkfs.fat + mcopy -s (same tree, 62 MiB)" timeout "${COMPARE_TIMEOUT:-600}" bash -c '
    truncate -s $((62 * 1048576)) "$1" && mkfs.fat -F 32 -s 1 -f 1 -n MERIDOX "$1" >/dev/null &&
    mcopy -s -i "$1" "$2"/* ::/' _ "$BENCH_WORK/mkfs.img" "$SRC"
fi
