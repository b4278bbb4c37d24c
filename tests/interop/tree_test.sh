#!/usr/bin/env bash
# Source trees of several shapes, on a FAT16 and a FAT32 target: every image passes fsck.fat
# and mcopy reads back a tree equal to the source. Also the label and reproducible builds,
# full-size images that readers take as they are, excludes, and Dovrel's own list and extract
# of an image that other tools made, alone and inside a larger file.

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

# A full-size image is the cut image padded with zeros, the checksum moved behind it with the
# same value; its tail is a hole; fsck.fat, mtools (with its size check) and 7-Zip read it as it
# is, with and without the checksum.
# FAT16 without and FAT32 with a checksum.
for row in "32|" "64|--checksum"; do
  IFS='|' read -r size checksum <<<"$row"
  CASE="full size, $size MiB ${checksum:-without checksum}"
  cut="$WORK/cut.img" full="$WORK/full.img"
  run_dovrel --source "$WORK/src_mixed" --output "$cut" --size "$size" $checksum
  expect_generated "$cut" || continue
  run_dovrel --source "$WORK/src_mixed" --output "$full" --size "$size" --full-size $checksum
  expect_generated "$full" || continue
  boot_info "$full"
  tail=0
  [[ -n $checksum ]] && tail=4
  check_eq "$(stat -c %s "$full")" $((DECLARED_BYTES + tail)) "full-size length"
  cp "$cut" "$WORK/cut.padded"
  truncate -s $(($(stat -c %s "$cut") - tail)) "$WORK/cut.padded"  # the checksum off
  truncate -s "$DECLARED_BYTES" "$WORK/cut.padded"
  cmp -n "$DECLARED_BYTES" "$WORK/cut.padded" "$full" || fail "the full-size image is not the padded cut image"
  if [[ -n $checksum ]]; then
    cmp <(tail -c 4 "$cut") <(tail -c 4 "$full") || fail "the checksums differ"
  fi
  (($(stat -c %b "$full") * $(stat -c %B "$full") < DECLARED_BYTES / 2)) || fail "the full-size image is not sparse"
  fsck_image "$full"
  MTOOLS_SKIP_CHECK= mdir -/ -i "$full" ::/ >"$WORK/mdir.out" 2>&1 || { fail "mdir refused the full-size image"; head -5 "$WORK/mdir.out" >&2; }
  rm -rf "$WORK/7z"
  7zz x -o"$WORK/7z" "$full" >"$WORK/7z.out" 2>&1 || { fail "7zz x failed on the full-size image"; tail -5 "$WORK/7z.out" >&2; }
  compare_trees "$WORK/src_mixed" "$WORK/7z"
  run_dovrel verify "$full" --source "$WORK/src_mixed" $checksum
  check_eq "$RUN_RC" 0 "verify of the full-size image"
  dovrel_read_back "$full" "$WORK/src_mixed"
  list_json_parses "$full"
  rm -rf "$cut" "$full" "$WORK/cut.padded" "$WORK/7z"
done

# Excludes drop exactly what they name; a name the volume could not hold is not even looked at.
CASE="excludes"
ex_src="$WORK/src_excludes"
cp -r "$WORK/src_mixed" "$ex_src"
mkdir -p "$ex_src/.git/objects" "$ex_src/build/deep" "$ex_src/docs"
echo x >"$ex_src/.git/bad:name?"
echo o >"$ex_src/build/deep/main.o"
echo b >"$ex_src/notes.txt~"
echo t >"$ex_src/docs/draft.tmp"
echo k >"$ex_src/docs/keep.tmp.txt"
printf '# editor backups\n*~\n\nbuild/\n' >"$WORK/exclude.list"
run_dovrel --source "$ex_src" --output "$WORK/ex.img" --exclude .git --exclude 'docs/*.tmp' \
  --exclude-from "$WORK/exclude.list" --json
check_eq "$RUN_RC" 0 "build with excludes"
check_eq "$("$PYTHON" -c 'import json, sys; print(json.load(sys.stdin)["excluded"])' <<<"$RUN_OUT")" 4 "excluded count"
expected="$WORK/expected_excludes"
cp -r "$ex_src" "$expected"
rm -rf "$expected/.git" "$expected/build" "$expected/notes.txt~" "$expected/docs/draft.tmp"
check_image "$WORK/ex.img" "$expected"
run_dovrel verify "$WORK/ex.img" --source "$ex_src" --exclude .git --exclude 'docs/*.tmp' \
  --exclude-from "$WORK/exclude.list" -q
check_eq "$RUN_RC:$RUN_OUT" "0:" "verify with the same excludes"
rm -rf "$ex_src" "$expected" "$WORK/ex.img"

# An image other tools made (mkfs.fat, then mcopy): listed and extracted alike, and (FAT16) from
# a dump that holds it 3 MiB in, followed by more data.
for fat in 12 16 32; do
  CASE="mkfs.fat FAT$fat"
  other="$WORK/other.img"
  rm -f "$other"
  case $fat in
    12) geometry=(-s 4 -C "$other" 4096) ;;
    16) geometry=(-s 4 -C "$other" 16384) ;;
    32) geometry=(-s 1 -C "$other" 40960) ;;
  esac
  mkfs.fat -F "$fat" -n OTHER "${geometry[@]}" >/dev/null || { fail "mkfs.fat failed"; continue; }
  mcopy -s -i "$other" "$WORK/src_mixed"/* ::/ || { fail "mcopy failed"; continue; }
  dovrel_read_back "$other" "$WORK/src_mixed"
  run_dovrel verify "$other" -q
  check_eq "$RUN_RC:$RUN_OUT" "0:" "verify of the mkfs.fat image"
  if [[ $fat == 16 ]]; then
    { head -c $((3 * 1048576)) /dev/urandom; cat "$other"; head -c 65536 /dev/urandom; } >"$WORK/dump.bin"
    dovrel_read_back "$WORK/dump.bin" "$WORK/src_mixed" --volume-at 3
    run_dovrel verify "$WORK/dump.bin" --volume-at 3 --json
    check_eq "$RUN_RC:$("$PYTHON" -c 'import json, sys; print(json.load(sys.stdin)["verified"])' <<<"$RUN_OUT")" "0:True" "verify --volume-at --json"
  fi
  rm -f "$other" "$WORK/dump.bin"
done
unset SOURCE_DATE_EPOCH

finish
