#!/usr/bin/env bash
# Volumes shaped as a flash layout asks: exact sizes, chosen cluster sizes, FAT types and
# counts, aligned FAT and data areas, and the smallest size that holds the tree. Each image has
# the geometry asked for and is read back exactly by fsck.fat, mtools, 7-Zip and Dovrel itself
# (verify --source, list, extract); a geometry no volume can have is refused before any file is
# touched.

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

finish
