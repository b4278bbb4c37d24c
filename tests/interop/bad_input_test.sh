#!/usr/bin/env bash
# Requests that cannot give an image: one Error on stderr, a non-zero exit, no "was generated",
# and the output file neither created nor changed.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

SRC="$WORK/src"
mkdir -p "$SRC" "$WORK/out" "$WORK/x/d"
echo "some data" >"$SRC/a.txt"
OUT="$WORK/out/nand.img"

expect_failure() {
  if [[ $1 == usage-* ]]; then expect_usage_error "${1#usage-}" "$2"; else expect_error "$1" "$2"; fi
}

# Regular-expression form of a literal text.
regex_quote() { sed 's/[][\.*^$?+(){}|/]/\\&/g' <<<"$1"; }

# bad NAME OUTPUT MODE TEXT -- ARGS...: the run must fail as expect_error MODE TEXT says (as
# expect_usage_error says for a MODE of usage-exact, usage-contains or usage-regex), and must
# not create OUTPUT. When OUTPUT can be created, the run is repeated over an existing file,
# which must come out unchanged.
bad() {
  local name=$1 output=$2 mode=$3 text=$4
  shift 5
  CASE=$name
  [[ -n $output && ! -d $output ]] && rm -f "$output"
  run_dovrel "$@"
  expect_failure "$mode" "$text"
  if [[ -n $output && ! -d $output && -e $output ]]; then
    fail "the output $output was created"
  fi
  if [[ -n $output && ! -d $output ]] && printf 'an older image\n' 2>/dev/null >"$output"; then
    run_dovrel "$@"
    expect_failure "$mode" "$text"
    check_eq "$(<"$output")" "an older image" "content of an existing output file"
    rm -f "$output"
  fi
}

# Missing inputs are usage errors, checked in the dialog's order: the first one missing is the
# one reported.
bad "no source" "$OUT" usage-exact "missing --source" -- --output "$OUT"
bad "no output" "" usage-exact "missing --output" -- --source "$SRC"
bad "nothing but a size" "" usage-exact "missing --source" -- --size 64
bad "empty source" "$OUT" usage-exact "option --source needs a folder, not \"\"" -- \
  --source "" --output "$OUT"
bad "empty source and output" "" usage-exact "option --source needs a folder, not \"\"" -- \
  --source "" --output ""
bad "empty output" "" usage-exact "option --output needs a file, not \"\"" -- \
  --source "$SRC" --output ""
bad "source is the output's folder" "$WORK/x/d/nand.img" exact \
  "Error : Please select other Directory for destination! The output file \"$WORK/x/d/nand.img\" lies in the source directory." -- \
  --source "$WORK/x/d" --output "$WORK/x/d/nand.img"
bad "source is the output's folder, other options too" "$WORK/x/d/nand.img" exact \
  "Error : Please select other Directory for destination! The output file \"$WORK/x/d/nand.img\" lies in the source directory." -- \
  --source "$WORK/x/d" --output "$WORK/x/d/nand.img" --size 64 --checksum --label X

# Target sizes outside the fourteen, including numbers that wrap to a valid size in 32 bits.
for size in 5 0 3 65536 4294967300 99999999999; do
  bad "size '$size'" "$OUT" usage-exact \
    "option --size takes one of 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768 (MiB), not \"$size\"" \
    -- --source "$SRC" --output "$OUT" --size "$size"
done

# Offsets that leave no room, or that do not fit a 32-bit number (4294967297 would wrap to 1).
for row in "4 4" "4 5" "8 8" "64 63" "32768 32113" "4 99999999999" "64 4294967297"; do
  read -r size offset <<<"$row"
  bad "size $size offset $offset" "$OUT" usage-contains \
    "option --offset $offset leaves no room for a volume on a $size MiB memory" -- \
    --source "$SRC" --output "$OUT" --size "$size" --offset "$offset"
done

# Numbers that are not whole decimal numbers: the dialog would read "abc" as 0 and "8,5" as 8, a
# volume of another size than asked. The command line refuses them as a usage error naming the
# option and the text, before any file is touched.
for row in "size|abc" "size|" "size|-4" "size|8,5" "size|4 MiB" "size|64abc" "size|+32" \
  "offset|abc" "offset|" "offset|0x1" "offset|１" "offset|1.5" "offset|1e2" "offset|-99999999999"; do
  IFS='|' read -r option text <<<"$row"
  CASE="--$option '$text'"
  for form in separate joined; do
    printf 'an older image\n' >"$OUT"
    if [[ $form == separate ]]; then
      run_dovrel --source "$SRC" --output "$OUT" "--$option" "$text"
    else
      run_dovrel --source "$SRC" --output "$OUT" "--$option=$text"
    fi
    expect_usage_error exact "option --$option takes a whole decimal number of MiB, not \"$text\""
    check_eq "$(<"$OUT")" "an older image" "content of an existing output file ($form)"
  done
  rm -f "$OUT"
done

# A label that code page 437 cannot spell is refused before any file is touched.
for label in "€uro" "日本" "Œ"; do
  bad "label '$label'" "$OUT" usage-exact \
    "volume label \"$label\" holds a character that code page 437 lacks" -- \
    --source "$SRC" --output "$OUT" --label "$label"
done

# Outputs that cannot be created. Tests may run as root, whom permissions do not stop.
bad "output folder missing" "$WORK/missing/nand.img" contains \
  "can not create \"$WORK/missing/nand.img\"" -- --source "$SRC" --output "$WORK/missing/nand.img"
bad "output under /proc" "/proc/dovrel-nand.img" contains \
  "can not create \"/proc/dovrel-nand.img\"" -- --source "$SRC" --output "/proc/dovrel-nand.img"
bad "output under a file" "$SRC/a.txt/nand.img" contains \
  "can not create \"$SRC/a.txt/nand.img\"" -- --source "$WORK/x" --output "$SRC/a.txt/nand.img"
mkdir -p "$WORK/out/folder.img"
bad "output is a folder" "$WORK/out/folder.img" contains \
  "can not create \"$WORK/out/folder.img\"" -- --source "$SRC" --output "$WORK/out/folder.img"
[[ -d "$WORK/out/folder.img" && -z "$(ls -A "$WORK/out/folder.img")" ]] ||
  fail "the folder given as output was changed"

# Sources that are not folders.
bad "source missing" "$OUT" contains "$WORK/no such folder" -- \
  --source "$WORK/no such folder" --output "$OUT"
bad "source is a file" "$OUT" contains "$SRC/a.txt" -- --source "$SRC/a.txt" --output "$OUT"

# A volume of exactly 2 MiB has too few 512-byte clusters for FAT16: it is laid out as FAT12 (as
# mkfs.fat does), whichever target leaves 2 MiB, and fsck.fat and mtools read it back.
for pair in "4 2" "8 6" "16 14"; do
  read -r size offset <<<"$pair"
  CASE="2 MiB volume (size $size offset $offset)"
  rm -f "$OUT"
  run_dovrel --source "$SRC" --output "$OUT" --size "$size" --offset "$offset" --checksum
  expect_generated "$OUT" && check_image "$OUT" "$SRC"
done

# An output anywhere inside the source tree, however either is spelt, is refused before any file
# is touched, naming both paths: the build would overwrite a source file, or meet its own image.
rm -rf "$WORK/t" && mkdir -p "$WORK/t/d/docs/sub" && echo "the only copy" >"$WORK/t/d/docs/Readme.txt"
for row in "d|d/docs/Readme.txt" "d/|d/nand.img" "d//|d/nand.img" "d/.|d/nand.img" \
  "d|d/./x.img" "d|./d/x.img" "d|d//y.img" "d|d/docs/sub/new.img" "./d|d/docs/../z.img"; do
  IFS='|' read -r source output <<<"$row"
  CASE="source '$source' output '$output'"
  (cd "$WORK/t" && run_dovrel --source "$source" --output "$output" --checksum &&
    expect_error exact \
      "Output file \"$WORK/t/${output#./}\" lies inside the source directory \"$WORK/t/${source#./}\"!") ||
    fail "not refused as an output inside the source"
  [[ -z "$(find "$WORK/t" -name '*.img' -o -name '.dovrel-*')" ]] || fail "a file was left in the tree"
  check_eq "$(<"$WORK/t/d/docs/Readme.txt")" "the only copy" "the source file"
done

# The output reached through a link into the source tree.
ln -s "$WORK/t/d/docs" "$WORK/docs-link"
CASE="output through a link into the source"
run_dovrel --source "$WORK/t/d" --output "$WORK/docs-link/Readme.txt"
expect_error exact \
  "Output file \"$WORK/docs-link/Readme.txt\" lies inside the source directory \"$WORK/t/d\"!"
check_eq "$(<"$WORK/t/d/docs/Readme.txt")" "the only copy" "the source file"

# A failed build over an older output: the older output keeps its bytes and mode, and nothing
# else is left in its folder (the issue's first reproducer: a name the volume refuses after a
# file that was copied).
CASE="failed build over an older output"
rm -rf "$WORK/f" && mkdir -p "$WORK/f/src" "$WORK/f/out"
echo "a" >"$WORK/f/src/a.txt"
echo "b" >"$WORK/f/src/b?.txt"
printf 'an older image\n' >"$WORK/f/out/out.img"
chmod 604 "$WORK/f/out/out.img"
run_dovrel --source "$WORK/f/src" --output "$WORK/f/out/out.img"
expect_error contains "$WORK/f/src/b?.txt"
check_eq "$(<"$WORK/f/out/out.img")" "an older image" "content of the older output"
check_eq "$(stat -c %a "$WORK/f/out/out.img")" 604 "mode of the older output"
check_eq "$(ls -A "$WORK/f/out")" "out.img" "files in the output's folder"
# The same request without the bad name replaces it, keeping its mode.
rm "$WORK/f/src/b?.txt"
run_dovrel --source "$WORK/f/src" --output "$WORK/f/out/out.img"
expect_generated "$WORK/f/out/out.img"
check_eq "$(stat -c %a "$WORK/f/out/out.img")" 604 "mode of the replaced output"
check_eq "$(ls -A "$WORK/f/out")" "out.img" "files in the output's folder"
check_image "$WORK/f/out/out.img" "$WORK/f/src" MERIDOX

finish
