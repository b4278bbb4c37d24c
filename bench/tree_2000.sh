#!/usr/bin/env bash
# A tree of 2,000 files in 20 folders, about 200 MiB in all, into a 512 MiB target (FAT32,
# 4 KiB clusters). Compared with mkfs.fat + mcopy -s doing the same job.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
describe_machine
SRC="$BENCH_WORK/src"
make_files "$SRC" 2000 $((200 * 1048576)) 'f"Folder {i // 100:02d}/Data file {i:04d}.bin"'
echo "source: $(find "$SRC" -type f | wc -l) files, $(du -sm --apparent-size "$SRC" | cut -f1) MiB"

for run in 1 2; do
  rm -f "$BENCH_WORK/tree.img"
  measure "dovrel 2000 files / 200 MiB (run $run)" \
    "$DOVREL_BIN" --source "$SRC" --output "$BENCH_WORK/tree.img" --size 512
done
echo "image length: $(stat -c %s "$BENCH_WORK/tree.img") bytes"
rm -f "$BENCH_WORK/tree.img"

if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
  measure "mkfs.fat + mcopy -s (same tree, 501 MiB)" bash -c '
    truncate -s $((501 * 1048576)) "$1" && mkfs.fat -F 32 -s 8 -f 1 -n MERIDOX "$1" >/dev/null &&
    mcopy -s -i "$1" "$2"/* ::/' _ "$BENCH_WORK/mkfs.img" "$SRC"
fi
