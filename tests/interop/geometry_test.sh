#!/usr/bin/env bash
# Volumes shaped as a flash layout asks: exact sizes, chosen cluster sizes, FAT types and
# counts, aligned FAT and data areas, and the smallest size that holds the tree. Each image has
# the geometry asked for and is read back exactly by fsck.fat, mtools, 7-Zip and Dovrel itself
# (verify --source, list, extract); a geometry no volume can have is refused before any file is
# touched. The fill of the sectors that hold nothing, and the disk image with a master boot
# record and the volume in its one partition, are read back the same way.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

cd "$WORK" || exit 1
export SOURCE_DATE_EPOCH=1700000000
TREE="$WORK/tree"
make_tree "$TREE" mixed || finish

# options | kind | cluster bytes | FATs | total sectors (- when chosen by the build) | alignment in sectors
CASES=(
  "--volume-size 7000KiB                                   | FAT16 | 512   | 1 | 14000  | 1"
  "--volume-size 15MiB                                     | FAT16 | 512   | 1 | 30720  | 1"
  "--volume-size 100000s                                   | FAT32 | 512   | 1 | 100000 | 1"
  "--volume-size 15MiB --fat-type 12                       | FAT12 | 4096  | 1 | 30720  | 1"
  "--volume-size 15MiB --fat-type 16 --cluster-size 2048 --fats 2 | FAT16 | 2048 | 2 | 30720 | 1"
  "--volume-size 100MiB --fat-type 32 --cluster-size 1024 --fats 2 | FAT32 | 1024 | 2 | 204800 | 1"
  "--size 64 --fat-type 16 --cluster-size 4096             | FAT16 | 4096  | 1 | 126976 | 1"
  "--size 16 --fats 2 --root-entries 64                    | FAT16 | 512   | 2 | 30720  | 1"
  "--volume-size 15MiB --align 128KiB                      | FAT16 | 512   | 1 | 30720  | 256"
  "--volume-size 15MiB --align 128KiB --fats 2             | FAT16 | 512   | 2 | 30720  | 256"
  "--volume-size 300MiB --align 4MiB --fats 2              | FAT32 | 4096  | 2 | 614400 | 8192"
  "--volume-size auto                                      | FAT12 | 512   | 1 | -      | 1"
  "--volume-size auto --headroom 3MiB --fats 2             | FAT16 | 512   | 2 | -      | 1"
  "--size auto --offset 0                                  | FAT16 | 512   | 1 | -      | 1"
)

n=0
for row in "${CASES[@]}"; do
  IFS='|' read -r options kind cluster fats total align <<<"$row"
  read -r -a options <<<"$options"
  read -r kind cluster fats total align <<<"$kind $cluster $fats $total $align"
  CASE="${options[*]}"
  image="g$((n++)).img"
  run_dovrel --source "$TREE" --output "$image" "${options[@]}" --json
  if [[ $RUN_RC -ne 0 ]]; then
    fail "no image"
    show_run
    continue
  fi
  boot_info "$image" || continue
  check_eq "$KIND" "$kind" "FAT type"
  check_eq "$CLUSTER_BYTES" "$cluster" "cluster size"
  check_eq "$FATS" "$fats" "number of FATs"
  [[ $total == - ]] || check_eq "$TOTAL" "$total" "volume sectors"
  check_eq $((RESERVED % align)) 0 "FAT area on a multiple of $align sectors"
  check_eq $(((RESERVED + FATS * FAT_SECTORS + ROOT_SECTORS) % align)) 0 "data area on a multiple of $align sectors"
  [[ "$RUN_OUT" == *"\"fats\":$fats,"* ]] || fail "the JSON does not report $fats FATs: $RUN_OUT"
  if [[ $total == - ]]; then
    [[ "$RUN_OUT" == *'"size_chosen":'* ]] || fail "the JSON does not say which size was chosen: $RUN_OUT"
  fi
  check_image "$image" "$TREE"
  pad_image "$image" "$image.padded" || continue
  rm -rf "$WORK/7z"
  if ! out=$(7zz x -y -o"$WORK/7z" "$image.padded" 2>&1); then
    fail "7zz could not read the image: $(tail -n 5 <<<"$out")"
  else
    compare_trees "$TREE" "$WORK/7z"
  fi
  run_dovrel verify "$image" --source "$TREE" --json
  [[ $RUN_RC -eq 0 ]] || { fail "verify --source found a difference"; show_run; }
  [[ "$RUN_OUT" == *"\"fats\":$fats,"* && "$RUN_OUT" == *"\"declared_sectors\":$TOTAL,"* ]] ||
    fail "verify does not report the geometry it found: $RUN_OUT"
  rm -f "$image" "$image.padded"
done

# The smallest volume that holds the tree is the smallest: one MiB less does not.
CASE="smallest volume"
run_dovrel --source "$TREE" --output small.img --volume-size auto --json
if [[ $RUN_RC -eq 0 ]] && boot_info small.img; then
  smaller=$(( (TOTAL / 2048 - 1) ))
  if ((smaller > 0)); then
    run_dovrel --source "$TREE" --output smaller.img --volume-size "${smaller}MiB"
    [[ $RUN_RC -ne 0 ]] || fail "a volume of ${smaller} MiB also held the tree"
    [[ ! -e smaller.img ]] || fail "a refused build left smaller.img"
  fi
else
  fail "no image for --volume-size auto"
fi

# Refused before anything is touched: a usage error, and no output file.
while IFS='|' read -r options problem; do
  read -r -a options <<<"$options"
  CASE="refused: ${options[*]}"
  run_dovrel --source "$TREE" --output refused.img "${options[@]}"
  expect_usage_error contains "${problem# }"
  [[ ! -e refused.img ]] || fail "a refused build left refused.img"
done <<'ROWS'
--volume-size 15MB                        | option --volume-size "15MB" is no size
--volume-size 1000                        | is no whole number of 512-byte sectors
--volume-size 15MiB --size 16             | leave out --size
--volume-size 4GiB --fat-type 12 --cluster-size 512 | option --fat-type 12 can not hold a volume of 8388608 sectors: with clusters of 512 bytes it has 8363998 clusters
--size 4 --fat-type 32                    | FAT32 holds 65526 to 268435445
--cluster-size 3000                       | option --cluster-size takes a power of two
--fats 3                                  | option --fats takes 1 or 2
--fat-type 32 --root-entries 64           | option --root-entries is for FAT12 and FAT16
--align 100KiB                            | option --align takes a power of two
--headroom 1MiB                           | option --headroom keeps free space in a size Dovrel chooses
--volume-id 12345678Z                     | is no volume serial number
ROWS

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
  run_dovrel --source "$TREE" --output "$WORK/plain.img" --size "$size" $options
  expect_generated "$WORK/plain.img" || continue
  run_dovrel --source "$TREE" --output "$WORK/filled.img" --size "$size" --fill "$fill" $options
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
  check_image "$WORK/filled.img" "$TREE"
  run_dovrel verify "$WORK/filled.img" --source "$TREE" $([[ $options == *--checksum* ]] && echo --checksum)
  check_eq "$RUN_RC" 0 "dovrel verify status" || show_run
done

# ------------------------------------------------------------------ disk image

# size | fat type | partition type | partition start | options
for row in "8|FAT16|4|2048|" "64|FAT32|12|2048|--full-size --checksum" \
           "8|FAT16|4|2048|--fill 0xFF --full-size" "256|FAT32|12|2048|--fill 0xFF --checksum" \
           "64|FAT32|12|8192|--align 4MiB --fill 0xFF --checksum"; do
  IFS='|' read -r size kind type start options <<<"$row"
  CASE="disk image of $size MiB $options"
  run_dovrel --source "$TREE" --output "$WORK/disk.img" --size "$size" --partition-table mbr $options
  expect_generated "$WORK/disk.img" || continue
  image="$WORK/disk.img"
  # The table: one entry of the type, from its start, as long as the volume; the signature.
  check_eq "$(od -An -tx1 -j 510 -N2 "$image" | tr -d ' ')" 55aa "boot signature of sector 0"
  check_eq "$(od -An -tu1 -j $((0x1BE + 4)) -N1 "$image" | tr -d ' ')" "$type" "partition type"
  check_eq "$(le32 "$image" $((0x1BE + 8)))" "$start" "partition start"
  for entry in 1 2 3; do
    check_eq "$(od -An -tu1 -j $((0x1BE + 16 * entry + 4)) -N1 "$image" | tr -d ' ')" 0 "type of entry $((entry + 1))"
  done
  # The volume, cut out of the disk: its boot sector says where it lies and how long it is.
  dd if="$image" of="$WORK/partition.img" bs=512 skip="$start" status=none
  boot_info "$WORK/partition.img" || continue
  check_eq "$KIND" "$kind" "FAT type"
  check_eq "$(le32 "$image" $((0x1BE + 12)))" "$TOTAL" "partition length"
  check_eq "$(le32 "$WORK/partition.img" $((0x1C)))" "$start" "hidden sectors"
  if [[ $options == *--full-size* ]]; then
    extra=0
    [[ $options == *--checksum* ]] && extra=4
    check_eq "$(stat -c %s "$image")" $(((start + TOTAL) * 512 + extra)) "length of the whole disk"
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
  truncate -s $(((start + TOTAL) * 512)) "$padded_disk"
  rm -rf "$WORK/copy"
  mkdir -p "$WORK/copy"
  if output=$(mcopy -s -n -i "$padded_disk@@$((start * 512))" ::/ "$WORK/copy/" 2>&1 </dev/null); then
    compare_trees "$TREE" "$WORK/copy"
  else
    fail "mcopy could not read the partition: $output"
  fi
  if 7zz l "$padded_disk" >"$WORK/7z.txt" 2>&1; then
    check_eq "$(grep -oE '[0-9]+ files, [0-9]+ folders$' "$WORK/7z.txt")" \
      "$(find "$TREE" -type f | wc -l) files, $(find "$TREE" -mindepth 1 -type d | wc -l) folders" "what 7-Zip lists"
  else
    fail "7zz could not list the disk image: $(head -c 1000 "$WORK/7z.txt")"
  fi
  # Dovrel reads it without options: verify names the partition, list and extract give the tree.
  run_dovrel verify "$image" --source "$TREE" $([[ $options == *--checksum* ]] && echo --checksum)
  check_eq "$RUN_RC" 0 "dovrel verify status" || show_run
  [[ $RUN_OUT == *" in partition 1 (type $(printf '0x%02X' "$type")) from sector $start" ]] ||
    fail "verify does not name the partition: $RUN_OUT"
  dovrel_read_back "$image" "$TREE"
  rm -rf "$WORK/copy" "$padded_disk" "$WORK/partition.img" "$WORK/partition.padded"
done

finish
