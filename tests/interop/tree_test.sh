#!/usr/bin/env bash
# Source trees of several shapes, on a FAT16 and a FAT32 target: every image passes fsck.fat
# and mcopy reads back a tree equal to the source. Also the label and reproducible builds.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Links are followed: a linked file and a linked folder outside the tree arrive as their
# targets; a folder linked twice is no loop.
make_links_tree() {
  local root=$1 outside="$WORK/outside"
  mkdir -p "$root/real" "$outside/linked target/inner"
  echo "outside file" >"$outside/target file.txt"
  echo "inner" >"$outside/linked target/inner/deep.txt"
  echo "real" >"$root/real/plain.txt"
  ln -s "$outside/target file.txt" "$root/link to file.txt"
  ln -s "$outside/linked target" "$root/link to folder"
  ln -s "../link to folder" "$root/real/second link"
  ln -s "plain.txt" "$root/real/relative.txt"
}

for shape in deep wide sizes mixed links; do
  CASE="make $shape"
  if [[ $shape == links ]]; then
    make_links_tree "$WORK/src_$shape"
  else
    make_tree "$WORK/src_$shape" "$shape"
  fi
done
# A fixed FAT16 root holds 512 entries: the label and 511 short names fill it exactly. A FAT32
# root is a cluster chain that grows.
"${TREEGEN[@]}" files "$WORK/src_root511" 511 $((511 * 100)) 'f{:04d}.txt'
"${TREEGEN[@]}" files "$WORK/src_root700" 700 $((700 * 100)) 'Root file {:04d}.txt'

# shape | target MiB | --label given (none: the default) | label read back | expected kind
ROWS=(
  "deep|32|none|MERIDOX|FAT16"
  "deep|64|none|MERIDOX|FAT32"
  "wide|32|none|MERIDOX|FAT16"
  "wide|64|MY DISK|MY DISK|FAT32"
  "sizes|32|my disk |MY DISK|FAT16"
  "sizes|64|none|MERIDOX|FAT32"
  "mixed|8|A-B_C|A-B_C|FAT16"
  "mixed|128|none|MERIDOX|FAT32"
  "links|16|none|MERIDOX|FAT16"
  "links|64|DATA|DATA|FAT32"
  "root511|32|none|MERIDOX|FAT16"
  "root700|64|none|MERIDOX|FAT32"
)

for row in "${ROWS[@]}"; do
  IFS='|' read -r shape size label expected_label kind <<<"$row"
  CASE="$shape on $size MiB"
  label_option=()
  [[ $label == none ]] || label_option=(--label "$label")
  image="$WORK/$shape-$size.img"
  started=$(now_ms)
  run_dovrel --source "$WORK/src_$shape" --output "$image" --size "$size" "${label_option[@]}"
  expect_generated "$image" || continue
  boot_info "$image" && check_eq "$KIND" "$kind" "FAT kind"
  check_image "$image" "$WORK/src_$shape" "$expected_label"
  note "done in $(($(now_ms) - started)) ms"
  rm -f "$image"
done

# Two builds of one tree at one fixed time give identical files, also from a copy of the tree
# whose folders list their entries in a different order; the time stamps are that time.
CASE="reproducible"
export SOURCE_DATE_EPOCH=1700000000
reversed="$WORK/reversed copy"
(cd "$WORK/src_mixed" && find . -mindepth 1 -type d | sort -r | while read -r d; do
  mkdir -p "$reversed/$d"
done && find . -type f | sort -r | while read -r f; do cp "$f" "$reversed/$f"; done)
run_dovrel --source "$WORK/src_mixed" --output "$WORK/first.img" --size 64 --checksum
expect_generated "$WORK/first.img"
run_dovrel --source "$WORK/src_mixed" --output "$WORK/second.img" --size 64 --checksum
expect_generated "$WORK/second.img"
run_dovrel --source "$reversed" --output "$WORK/third.img" --size 64 --checksum
expect_generated "$WORK/third.img"
cmp "$WORK/first.img" "$WORK/second.img" || fail "two builds of one tree differ"
cmp "$WORK/first.img" "$WORK/third.img" || fail "a copy of the tree made in another order gives another image"
sum_report=$("${TREEGEN[@]}" checksum "$WORK/first.img") || fail "checksum: $sum_report"
# 1700000000 is 2023-11-14 22:13:20 UTC.
pad_image "$WORK/first.img" "$WORK/first.padded" && {
  stamp=$(mdir -i "$WORK/first.padded" ::/top.txt 2>&1 | grep -i 'top')
  [[ $stamp == *"2023-11-14"*"22:13"* ]] || fail "time stamp of top.txt: '$stamp'"
  check_image "$WORK/first.img" "$WORK/src_mixed" MERIDOX
}
unset SOURCE_DATE_EPOCH

finish
