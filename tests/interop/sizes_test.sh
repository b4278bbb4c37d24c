#!/usr/bin/env bash
# Every target size turns an empty folder into a valid volume of the right kind and cluster
# size (and a 1 MiB volume, the smallest usable, a FAT12 one); the file holds only the sectors
# the formatter wrote (plus the checksum when asked).

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# The dialog's fourteen target sizes with the default offset, and a few other offsets. (The
# command line takes whole decimal numbers only; bad_input_test.sh refuses the rest.)
# size  offset (- for the default)  usable MiB  kind  cluster bytes  data clusters (when a worked value pins them)
CASES=(
  "4      -   3      FAT16  512    -"
  "8      -   7      FAT16  512    -"
  "16     -   15     FAT16  512    -"
  "32     -   31     FAT16  512    63206"
  "64     -   62     FAT32  512    -"
  "128    -   125    FAT32  1024   -"
  "256    -   250    FAT32  2048   -"
  "512    -   501    FAT32  4096   -"
  "1024   -   1003   FAT32  4096   -"
  "2048   -   2007   FAT32  4096   -"
  "4096   -   4014   FAT32  4096   -"
  "8192   -   8028   FAT32  4096   -"
  "16384  -   16056  FAT32  8192   -"
  "32768  -   32112  FAT32  16384  -"
  "4      0   4      FAT16  512    8126"
  "4      3   1      FAT12  512    2008"
  "256    10  241    FAT32  2048   -"
  "16384  0   16057  FAT32  8192   -"
)

EMPTY="$WORK/empty"
mkdir "$EMPTY"
cd "$WORK" || exit 1
# Fixed time stamps, so that images of one request can be compared byte for byte.
export SOURCE_DATE_EPOCH=1700000000

for row in "${CASES[@]}"; do
  read -r size offset usable kind cluster clusters <<<"$row"
  offset_option=()
  if [[ $offset != - ]]; then
    [[ $offset == "''" ]] && offset=""
    offset_option=(--offset "$offset")
  fi
  CASE="size $size offset '$offset'"
  # A relative output name: the message must repeat it as given.
  image="x$size.img"
  rm -f "$image"

  started=$(now_ms)
  run_dovrel --source "$EMPTY" --output "$image" --size "$size" "${offset_option[@]}"
  expect_generated "$image" || continue
  boot_info "$image" || continue

  check_eq "$TOTAL" $((usable * 2048)) "total sectors (usable MiB x 2048)"
  check_eq "$CLUSTER_BYTES" "$cluster" "cluster size"
  check_eq "$KIND" "$kind" "FAT kind by cluster count"
  check_eq "$FATS" 1 "number of FATs"
  check_eq "$SIGNATURE" $((0xAA55)) "boot signature"
  [[ $clusters == - ]] || check_eq "$CLUSTERS" "$clusters" "data clusters"
  if [[ $kind != FAT32 ]]; then
    # FAT12 and FAT16 alike say "FAT".
    check_eq "$FSTYPE16" "FAT     " "file-system type at 0x36"
    check_eq "$ROOT_ENTRIES" 512 "root directory entries"
    check_eq "$RESERVED" 1 "reserved sectors"
    # Boot sector, FAT, 32 sectors of root directory: nothing else is written.
    written=$(((1 + FAT_SECTORS + 32) * 512))
  else
    check_eq "$FSTYPE32" "FAT32   " "file-system type at 0x52"
    check_eq "$ROOT_ENTRIES" 0 "root directory entries"
    check_eq "$RESERVED" 32 "reserved sectors"
    # Reserved area, FAT, and the root directory's one cluster.
    written=$(((RESERVED + FAT_SECTORS + CLUSTER_SECTORS) * 512))
  fi
  check_eq "$(stat -c %s "$image")" "$written" "image length (cut behind the last written sector)"

  # Padded to its declared size, the image must pass fsck, carry the default label and hold
  # nothing else.
  check_image "$image" "$EMPTY" MERIDOX

  # The label lives in the root directory the formatter already wrote: the length stays.
  for label in "" "MY DISK"; do
    run_dovrel --source "$EMPTY" --output labelled.img --size "$size" "${offset_option[@]}" \
      --label "$label"
    expect_generated labelled.img || continue
    check_eq "$(stat -c %s labelled.img)" "$written" "image length with label '$label'"
    pad_image labelled.img padded.img &&
      check_eq "$(volume_label padded.img)" "$label" "label '$label' read back"
    rm -f padded.img labelled.img
  done

  # The checksum: 4 more bytes, the sum of the little-endian words before them.
  run_dovrel --source "$EMPTY" --output summed.img --size "$size" "${offset_option[@]}" --checksum
  if expect_generated summed.img; then
    check_eq "$(stat -c %s summed.img)" $((written + 4)) "image length with checksum"
    cmp -s -n "$written" "$image" summed.img || fail "the checksummed image differs before its checksum"
    sum_report=$("${TREEGEN[@]}" checksum summed.img) || fail "checksum: $sum_report"
  fi
  rm -f summed.img

  # Over an existing, longer file full of 0xFF bytes: the file is made anew, so the image is
  # the same as on a fresh file (the sectors the formatter skips are zero, nothing old remains).
  head -c $((written + 3 * 1048576)) /dev/zero | tr '\0' '\377' >over.img
  run_dovrel --source "$EMPTY" --output over.img --size "$size" "${offset_option[@]}"
  if expect_generated over.img; then
    cmp -s "$image" over.img || fail "an image made over an old file differs from a fresh one"
  fi
  rm -f over.img "$image"
  note "done ($kind, $cluster-byte clusters, $written bytes, $(($(now_ms) - started)) ms)"
done

finish
