#!/usr/bin/env bash
# The volume label as mlabel reads it back, on a FAT16 and a FAT32 volume. A label the volume
# cannot store as typed is an Error naming it, and no image is made.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

mkdir -p "$WORK/src" && echo "content" >"$WORK/src/readme.txt"

# --label given (none: option left out) | label read back (empty: no label) | whether fsck.fat
# accepts it (disputed: the label is valid for the volume but not by fsck.fat's stricter rule;
# refused: the build refuses the label)
ROWS=(
  "none|MERIDOX|ok"
  "my disk |MY DISK|ok"
  "ABCDEFGHIJK|ABCDEFGHIJK|ok"
  "ABCDEFGHIJK   |ABCDEFGHIJK|ok"
  "A-B 1_2|A-B 1_2|ok"
  " A| A|disputed"
  "A/B|A/B|disputed"
  "ümlaut|ÜMLAUT|disputed"
  "ABCDEFGHIJKL||refused"
  "A.B||refused"
  "A+B||refused"
  "A[1]||refused"
  "A:B||refused"
  "0:A:B||refused"
  "0:DATA||refused"
  "X:ABC||refused"
  $'A\tB||refused'
  "àb||refused"
  "||ok"
  "   ||ok"
)

for size in 4 64; do
  for row in "${ROWS[@]}"; do
    IFS='|' read -r label expected fsck_view <<<"$row"
    CASE="label '$label' on $size MiB"
    option=()
    [[ $label == none ]] || option=(--label "$label")
    # The label entry comes before every imported entry; a tree with a file shows that the
    # import still runs after a refused label.
    if [[ $fsck_view == refused ]]; then
      printf 'an older image\n' >"$WORK/l.img"
      run_dovrel --source "$WORK/src" --output "$WORK/l.img" --size "$size" "${option[@]}"
      expect_usage_error contains "volume label \"$(visible "$label")\" can not be stored: "
      check_eq "$(<"$WORK/l.img")" "an older image" "the older output"
      rm -f "$WORK/l.img"
      continue
    fi
    run_dovrel --source "$WORK/src" --output "$WORK/l.img" --size "$size" "${option[@]}"
    expect_generated "$WORK/l.img" || continue
    FSCK_LABEL_DISPUTED=0
    [[ $fsck_view == disputed ]] && FSCK_LABEL_DISPUTED=1
    check_image "$WORK/l.img" "$WORK/src" "$expected"
    rm -f "$WORK/l.img"
  done
done

finish
