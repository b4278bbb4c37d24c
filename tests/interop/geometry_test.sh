#!/usr/bin/env bash
# Volume geometry read back by the independent readers: the fill of the sectors that hold
# nothing, and the disk image with a master boot record and the volume in its one partition.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

export SOURCE_DATE_EPOCH=1700000000
SRC="$WORK/mixed"
make_tree "$SRC" mixed || finish

# le32 FILE OFFSET: the little-endian 32-bit word at OFFSET.
le32() {
  local -a b
  b=($(od -An -v -tu1 -j "$2" -N4 "$1"))
  echo $((b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24))
}

# ------------------------------------------------------------------ fill

# The fill goes only where the unfilled image holds zeros that nothing wrote: every byte that
# differs is 0 there and the fill here, and some do. Both images stay sound. A cut image has
# such sectors below its end only where a cluster is longer than a sector (from 128 MiB on).
# size | fill | the fill in octal, as cmp -l prints it | options
for row in "128|0xFF|377|" "8|0xFF|377|--full-size" "128|0x5A|132|--checksum" \
           "8|0xE5|345|--full-size --checksum"; do
  IFS='|' read -r size fill octal options <<<"$row"
  CASE="fill $fill, $size MiB $options"
  run_dovrel --source "$SRC" --output "$WORK/plain.img" --size "$size" $options
  expect_generated "$WORK/plain.img" || continue
  run_dovrel --source "$SRC" --output "$WORK/filled.img" --size "$size" --fill "$fill" $options
  expect_generated "$WORK/filled.img" || continue
  check_eq "$(stat -c %s "$WORK/filled.img")" "$(stat -c %s "$WORK/plain.img")" "length beside the unfilled image"
  if [[ $options == *--checksum* ]]; then
    # The checksum sums what was written, fill included: only its 4 bytes may differ besides.
    plain_bytes=$(($(stat -c %s "$WORK/plain.img") - 4))
    "${TREEGEN[@]}" checksum "$WORK/filled.img" || fail "the filled image's checksum is not its words' sum"
  else
    plain_bytes=$(stat -c %s "$WORK/plain.img")
  fi
  differences=$(cmp -l -n "$plain_bytes" "$WORK/plain.img" "$WORK/filled.img" |
    awk -v fill="$octal" '$2 != 0 || $3 != fill { bad++ } END { print NR, bad + 0 }')
  read -r changed wrong <<<"$differences"
  ((changed > 0)) || fail "the fill changed no byte"
  check_eq "$wrong" 0 "bytes changed that were not unwritten zeros turned into the fill"
  if [[ $options == *--full-size* ]]; then
    boot_info "$WORK/filled.img"
    check_eq "$(od -An -v -tx1 -j $((DECLARED_BYTES - 512)) -N512 "$WORK/filled.img" | tr -s ' \n' '\n' | sort -u | grep -c .)" 1 \
      "kinds of byte in the volume's last sector"
  fi
  check_image "$WORK/filled.img" "$SRC"
  run_dovrel verify "$WORK/filled.img" --source "$SRC" $([[ $options == *--checksum* ]] && echo --checksum)
  check_eq "$RUN_RC" 0 "dovrel verify status" || show_run
done

# ------------------------------------------------------------------ disk image

# size | fat type | partition type | options
for row in "8|FAT16|4|" "64|FAT32|12|--full-size --checksum" "8|FAT16|4|--fill 0xFF --full-size" \
           "256|FAT32|12|--fill 0xFF --checksum"; do
  IFS='|' read -r size kind type options <<<"$row"
  CASE="disk image of $size MiB $options"
  run_dovrel --source "$SRC" --output "$WORK/disk.img" --size "$size" --partition-table mbr $options
  expect_generated "$WORK/disk.img" || continue
  image="$WORK/disk.img"
  # The table: one entry of the type, from sector 2048, as long as the volume; the signature.
  check_eq "$(od -An -tx1 -j 510 -N2 "$image" | tr -d ' ')" 55aa "boot signature of sector 0"
  check_eq "$(od -An -tu1 -j $((0x1BE + 4)) -N1 "$image" | tr -d ' ')" "$type" "partition type"
  check_eq "$(le32 "$image" $((0x1BE + 8)))" 2048 "partition start"
  for entry in 1 2 3; do
    check_eq "$(od -An -tu1 -j $((0x1BE + 16 * entry + 4)) -N1 "$image" | tr -d ' ')" 0 "type of entry $((entry + 1))"
  done
  # The volume, cut out of the disk: its boot sector says where it lies and how long it is.
  dd if="$image" of="$WORK/partition.img" bs=512 skip=2048 status=none
  boot_info "$WORK/partition.img" || continue
  check_eq "$KIND" "$kind" "FAT type"
  check_eq "$(le32 "$image" $((0x1BE + 12)))" "$TOTAL" "partition length"
  check_eq "$(le32 "$WORK/partition.img" $((0x1C)))" 2048 "hidden sectors"
  if [[ $options == *--full-size* ]]; then
    extra=0
    [[ $options == *--checksum* ]] && extra=4
    check_eq "$(stat -c %s "$image")" $(((2048 + TOTAL) * 512 + extra)) "length of the whole disk"
  fi
  if [[ $options == *--checksum* ]]; then
    "${TREEGEN[@]}" checksum "$image" || fail "the disk image's checksum is not its words' sum"
    # The checksum sums the whole disk, not the partition: cut it off before the readers.
    truncate -s -4 "$WORK/partition.img"
  fi
  pad_image "$WORK/partition.img" "$WORK/partition.padded" && fsck_image "$WORK/partition.padded"
  # mtools reads the partition at its offset, 7-Zip finds it through the table.
  padded_disk="$WORK/disk.padded"
  cp --sparse=always "$image" "$padded_disk"
  truncate -s $(((2048 + TOTAL) * 512)) "$padded_disk"
  rm -rf "$WORK/copy"
  mkdir -p "$WORK/copy"
  if output=$(mcopy -s -n -i "$padded_disk@@1M" ::/ "$WORK/copy/" 2>&1 </dev/null); then
    compare_trees "$SRC" "$WORK/copy"
  else
    fail "mcopy could not read the partition: $output"
  fi
  if 7zz l "$padded_disk" >"$WORK/7z.txt" 2>&1; then
    check_eq "$(grep -oE '[0-9]+ files, [0-9]+ folders$' "$WORK/7z.txt")" \
      "$(find "$SRC" -type f | wc -l) files, $(find "$SRC" -mindepth 1 -type d | wc -l) folders" "what 7-Zip lists"
  else
    fail "7zz could not list the disk image: $(head -c 1000 "$WORK/7z.txt")"
  fi
  # Dovrel reads it without options: verify names the partition, list and extract give the tree.
  run_dovrel verify "$image" --source "$SRC" $([[ $options == *--checksum* ]] && echo --checksum)
  check_eq "$RUN_RC" 0 "dovrel verify status" || show_run
  [[ $RUN_OUT == *" in partition 1 (type $(printf '0x%02X' "$type")) from sector 2048" ]] ||
    fail "verify does not name the partition: $RUN_OUT"
  dovrel_read_back "$image" "$SRC"
  rm -rf "$WORK/copy" "$padded_disk" "$WORK/partition.img" "$WORK/partition.padded"
done

finish
