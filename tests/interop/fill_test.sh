#!/usr/bin/env bash
# A file that fills the volume to its last byte is copied; one byte more is "Not enuough Free
# Space". The free bytes come from the boot sector of an image of the empty tree.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

EMPTY="$WORK/empty"
mkdir -p "$EMPTY"

# target MiB | expected kind
for row in "4|FAT16" "64|FAT32"; do
  IFS='|' read -r size kind <<<"$row"
  CASE="free space of $size MiB"
  run_dovrel --source "$EMPTY" --output "$WORK/empty.img" --size "$size"
  expect_generated "$WORK/empty.img" || continue
  boot_info "$WORK/empty.img" || continue
  check_eq "$KIND" "$kind" "FAT kind"
  # FAT32 keeps its root directory in a cluster; each tree below adds one folder of one cluster.
  root_clusters=0
  [[ $KIND == FAT32 ]] && root_clusters=1
  free=$(((CLUSTERS - root_clusters - 1) * CLUSTER_BYTES))
  small=$((3 * CLUSTER_BYTES - 1))

  # name | files (name:bytes, in the order the folder lists them) | fits
  for case_row in \
    "exact fill|fill.bin:$free|yes" \
    "one byte too many|fill.bin:$((free + 1))|no" \
    "exact fill after another file|a.bin:$small b.bin:$((free - 3 * CLUSTER_BYTES))|yes" \
    "one byte too many after another file|a.bin:$small b.bin:$((free - 3 * CLUSTER_BYTES + 1))|no"; do
    IFS='|' read -r name files fits <<<"$case_row"
    CASE="$name on $size MiB"
    src="$WORK/src"
    rm -rf "$src" "$WORK/fill.img"
    mkdir -p "$src/folder"
    for file in $files; do
      "${TREEGEN[@]}" file "$src/folder/${file%%:*}" "${file##*:}" "$name"
    done
    run_dovrel --source "$src" --output "$WORK/fill.img" --size "$size" --checksum
    if [[ $fits == yes ]]; then
      expect_generated "$WORK/fill.img" && check_image "$WORK/fill.img" "$src" MERIDOX
    else
      # The described text, the file that did not fit with the figures, and a larger size.
      expect_error regex "^Not enuough Free Space: \"$src/folder/[^\"]+\" \([0-9,]+ bytes\) does not fit in the [0-9,]+ bytes left free in the volume; the smallest target size that holds the whole tree is [0-9]+ MiB \(at a start offset of 1 MiB\)\$"
      hint=${RUN_ERR##*tree is }
      (( ${hint%% MiB*} > size )) || fail "the size offered, ${hint%% MiB*} MiB, is no larger than $size MiB"
      [[ ! -e "$WORK/fill.img" ]] || fail "a half-made image was left"
    fi
  done
done

finish
