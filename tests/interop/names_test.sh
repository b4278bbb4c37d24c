#!/usr/bin/env bash
# File and folder names: long names, spaces and dots, case forms that an 8.3 entry keeps through
# its case flags, code page 437 letters, names at the edges of the long-name pieces, and many
# names sharing their first characters (numbered, then hashed aliases). Read back by mtools.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

make_tree "$WORK/src_names" names
make_tree "$WORK/src_aliases" aliases

# Short names as mdir shows them (body, a space, extension; lower case where the entry's case
# flags say so) and the long name after them, or "-" when the entry must have none.
ALIASES=(
  "LONGFI~1 TXT|longfile1.txt"
  "LONGFI~5 TXT|longfile5.txt"
  "LON~185D TXT|longfilename.txt"
  "AB~1     C|a.b.c"
  "readme   txt|-"
  "README2  TXT|ReadMe2.txt"
)

check_short_names() {
  local padded=$1 listing row short long line found
  listing=$(mdir -i "$padded" ::/exact 2>&1) || { fail "mdir ::/exact: $listing"; return; }
  for row in "${ALIASES[@]}"; do
    IFS='|' read -r short long <<<"$row"
    found=0
    while IFS= read -r line; do
      line=${line%"${line##*[! ]}"}
      [[ $line == "$short "* ]] || continue
      if [[ $long == - ]]; then
        # No long name: the line ends with the time.
        [[ $line =~ [0-9]{1,2}:[0-9]{2}$ ]] && found=1
      else
        [[ $line == *"  $long" ]] && found=1
      fi
    done <<<"$listing"
    ((found)) || fail "no entry '$short' for '$long' in:"$'\n'"$listing"
  done
}

# shape | target MiB | expected kind
for row in "names|32|FAT16" "names|64|FAT32" "aliases|32|FAT16" "aliases|64|FAT32"; do
  IFS='|' read -r shape size kind <<<"$row"
  CASE="$shape on $size MiB"
  image="$WORK/$shape-$size.img"
  started=$(now_ms)
  run_dovrel --source "$WORK/src_$shape" --output "$image" --size "$size"
  expect_generated "$image" || continue
  boot_info "$image" && check_eq "$KIND" "$kind" "FAT kind"
  check_image "$image" "$WORK/src_$shape" MERIDOX
  if [[ $shape == aliases ]] && pad_image "$image" "$image.padded"; then
    check_short_names "$image.padded"
    rm -f "$image.padded"
  fi
  note "done in $(($(now_ms) - started)) ms"
  rm -f "$image"
done

finish
