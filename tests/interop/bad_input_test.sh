#!/usr/bin/env bash
# Requests that cannot give an image: one Error on stderr, a non-zero exit, no "was generated",
# and the output file neither created nor changed.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

SRC="$WORK/src"
mkdir -p "$SRC" "$WORK/out" "$WORK/x/d"
echo "some data" >"$SRC/a.txt"
OUT="$WORK/out/nand.img"

# Regular-expression form of a literal text.
regex_quote() { sed 's/[][\.*^$?+(){}|/]/\\&/g' <<<"$1"; }

# bad NAME OUTPUT MODE TEXT -- ARGS...: the run must fail as expect_error MODE TEXT says, and
# must not create OUTPUT. When OUTPUT can be created, the run is repeated over an existing file,
# which must come out unchanged.
bad() {
  local name=$1 output=$2 mode=$3 text=$4
  shift 5
  CASE=$name
  [[ -n $output && ! -d $output ]] && rm -f "$output"
  run_dovrel "$@"
  expect_error "$mode" "$text"
  if [[ -n $output && ! -d $output && -e $output ]]; then
    fail "the output $output was created"
  fi
  if [[ -n $output && ! -d $output ]] && printf 'an older image\n' 2>/dev/null >"$output"; then
    run_dovrel "$@"
    expect_error "$mode" "$text"
    check_eq "$(cat "$output")" "an older image" "content of an existing output file"
    rm -f "$output"
  fi
}

# Missing inputs, checked in the dialog's order: the first one missing is the one reported.
bad "empty source" "$OUT" exact "Please select source directory!" -- \
  --source "" --output "$OUT"
bad "empty source and output" "" exact "Please select source directory!" -- \
  --source "" --output ""
bad "empty output" "" exact "Please select output file !" -- \
  --source "$SRC" --output ""
bad "source is the output's folder" "$WORK/x/d/nand.img" exact \
  "Error : Please select other Directory for destination!" -- \
  --source "$WORK/x/d" --output "$WORK/x/d/nand.img"
bad "source is the output's folder, other options too" "$WORK/x/d/nand.img" exact \
  "Error : Please select other Directory for destination!" -- \
  --source "$WORK/x/d" --output "$WORK/x/d/nand.img" --size 64 --checksum --label X

# Target sizes outside the fourteen, including numbers that wrap to a valid size in 32 bits.
for size in 5 0 abc "" 3 65536 -4 4294967300 99999999999; do
  bad "size '$size'" "$OUT" regex . -- --source "$SRC" --output "$OUT" --size "$size"
done

# Offsets that leave no room, or that do not fit a 32-bit number (4294967297 would wrap to 1).
for row in "4 4" "4 5" "8 8" "64 63" "32768 32113" "4 99999999999" "64 4294967297" \
  "64 -99999999999"; do
  read -r size offset <<<"$row"
  bad "size $size offset $offset" "$OUT" regex . -- \
    --source "$SRC" --output "$OUT" --size "$size" --offset "$offset"
done

# A label that code page 437 cannot spell is refused before any file is touched.
for label in "€uro" "日本" "Œ"; do
  bad "label '$label'" "$OUT" contains "$label" -- --source "$SRC" --output "$OUT" --label "$label"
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

# The formatter finds no layout for 2 MiB with 512-byte clusters: an Error, not "was generated".
CASE="no layout (size 4 offset 2)"
rm -f "$OUT"
run_dovrel --source "$SRC" --output "$OUT" --size 4 --offset 2 --checksum
expect_error regex .
if [[ -e $OUT ]] && (($(stat -c %s "$OUT") % 512 != 0)); then
  fail "a checksum was appended after the failed build"
fi

# A trailing separator does not match the output's folder, so the request is accepted; the
# import then meets the image file itself, which the build holds open. No checksum follows a
# failed import.
for form in "/" "//" "/."; do
  CASE="source with trailing '$form'"
  rm -rf "$WORK/t" && mkdir -p "$WORK/t/d" && echo "first" >"$WORK/t/d/a.txt"
  run_dovrel --source "$WORK/t/d$form" --output "$WORK/t/d/nand.img" --checksum
  expect_error regex "^can not open \"$(regex_quote "$WORK/t/d")/+(\./+)?nand\.img\"\$"
  if [[ ! -f "$WORK/t/d/nand.img" ]]; then
    fail "the partly written image is missing"
  elif (($(stat -c %s "$WORK/t/d/nand.img") % 512 != 0)); then
    fail "a checksum was appended after the failed import"
  fi
done

# The same through a relative source: the output's folder is empty and never equals ".".
CASE="source '.' holding the output"
rm -rf "$WORK/t" && mkdir -p "$WORK/t/d" && echo "first" >"$WORK/t/d/a.txt"
(cd "$WORK/t/d" && run_dovrel --source . --output nand.img --checksum && expect_error regex \
  '^can not open ".*/nand\.img"$' && (($(stat -c %s nand.img) % 512 == 0))) ||
  fail "a relative source holding the output did not fail cleanly"

finish
