#!/usr/bin/env bash
# dovrel verify: every image dovrel makes of a tree holds, alone, against its source folder and
# with its checksum; an image with a flipped byte in a FAT, a directory entry, a file or its
# checksum does not, and the line on standard error names the fault.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A small tree for the FAT12 volume of 1 MiB, a larger one for the others. Each gets a file with
# a text no other file holds and a long name, so that their entries and data are found in the
# image by their bytes.
for shape in deep mixed; do
  make_tree "$WORK/$shape" "$shape"
  "$PYTHON" -c "import sys; sys.stdout.write('UNIQUE-MARK ' + 'x' * 2988)" >"$WORK/$shape/VERIFYME.BIN"
  echo "a long name" >"$WORK/$shape/Verify Long Name.txt"   # stored as VERIFY~1.TXT
done

# run_verify ARGS...: like run_dovrel, for the verify word.
run_verify() { run_dovrel verify "$@"; }

# expect_verified IMAGE SOURCE: the one summary line, with the counts of the source tree.
expect_verified() {
  local image=$1 source=$2 expected files folders bytes
  files=$(find "$source" -type f | wc -l)
  folders=$(find "$source" -mindepth 1 -type d | wc -l)
  bytes=$(find "$source" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  expected="\"$image\" verified: $files files, $folders folders, $bytes bytes"
  if [[ $RUN_RC -ne 0 || "$RUN_OUT" != "$expected" || -n "$RUN_ERR" ]]; then
    fail "expected '$expected' and exit status 0"
    show_run
    return 1
  fi
}

# expect_refused PATTERN: exit status 1, nothing on stdout, a line on stderr matching PATTERN.
expect_refused() {
  if [[ $RUN_RC -ne 1 || -n "$RUN_OUT" ]] || ! grep -qE -- "$1" <<<"$RUN_ERR"; then
    fail "expected exit status 1 and a line matching /$1/"
    show_run
    return 1
  fi
}

# flip IMAGE OFFSET BYTE: writes one byte (given as two hex digits) in place.
put_byte() { printf "\\x$3" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
byte_at() { od -An -tx1 -j "$2" -N1 "$1" | tr -d ' \n'; }
flip() { put_byte "$1" "$2" "$(printf '%02x' $((0x$(byte_at "$1" "$2") ^ 0xFF)))"; }
# set_fat IMAGE CLUSTER VALUE: writes one entry of the FAT (of the kind boot_info left in KIND).
set_fat() {
  "$PYTHON" - "$1" "$2" "$3" "$((RESERVED * 512))" "$KIND" <<'PY'
import sys
path, kind = sys.argv[1], sys.argv[5]
cluster, value, fat = (int(a) for a in sys.argv[2:5])
with open(path, 'r+b') as f:
    if kind == 'FAT12':
        at = fat + cluster + cluster // 2
        f.seek(at)
        b = f.read(2)
        word = b[0] | b[1] << 8
        if cluster & 1:
            word = (word & 0x000F) | (value & 0xFFF) << 4
        else:
            word = (word & 0xF000) | (value & 0xFFF)
        f.seek(at)
        f.write(bytes([word & 0xFF, word >> 8]))
    else:
        size = 4 if kind == 'FAT32' else 2
        f.seek(fat + cluster * size)
        f.write(value.to_bytes(size, 'little'))
PY
}
# offset_of IMAGE TEXT: the first byte offset of TEXT in the image.
offset_of() { LC_ALL=C grep -obUa -- "$2" "$1" | head -n1 | cut -d: -f1; }
# offset_of_bytes IMAGE PATTERN: the same for a Perl pattern, which may spell bytes as \xNN.
offset_of_bytes() { LC_ALL=C grep -obUaP -- "$2" "$1" | head -n1 | cut -d: -f1; }

# tree | size | offset | expected kind
for row in "deep|4|3|FAT12" "mixed|16|1|FAT16" "mixed|64|1|FAT32" "mixed|1024|1|FAT32"; do
  IFS='|' read -r shape size offset kind <<<"$row"
  SRC="$WORK/$shape"
  for checksum in no yes; do
    CASE="$kind, $size MiB, checksum $checksum"
    image="$WORK/v-$size-$checksum.img"
    options=()
    [[ $checksum == yes ]] && options=(--checksum)
    run_dovrel --source "$SRC" --output "$image" --size "$size" --offset "$offset" "${options[@]}"
    expect_generated "$image" || continue
    boot_info "$image" && check_eq "$KIND" "$kind" "FAT kind"
    run_verify "$image"
    expect_verified "$image" "$SRC"
    run_verify "$image" --source "$SRC" "${options[@]}"
    expect_verified "$image" "$SRC"
    # Asked for a checksum that the image does not carry.
    if [[ $checksum == no ]]; then
      run_verify "$image" --checksum
      expect_refused '^"[^"]*": it ends without a checksum'
    fi
  done
done

# Damaged copies of a FAT12, a FAT16 image with a checksum and a FAT32 image.
SRC="$WORK/mixed"
for base in "$WORK/v-4-no.img" "$WORK/v-16-yes.img" "$WORK/v-64-no.img"; do
  [[ $base == *-4-* ]] && SRC="$WORK/deep" || SRC="$WORK/mixed"
  boot_info "$base" || continue
  entry=$(offset_of "$base" 'VERIFYMEBIN')
  # The entry's first cluster, low half: the FAT entry of that cluster is flipped to a loop.
  first=$(( 0x$(byte_at "$base" $((entry + 26))) | 0x$(byte_at "$base" $((entry + 27))) << 8 ))

  CASE="$KIND: FAT entry points back at its own cluster"
  cp "$base" "$WORK/bad.img"
  set_fat "$WORK/bad.img" "$first" "$first"
  run_verify "$WORK/bad.img"
  expect_refused "^/VERIFYME\\.BIN: its chain loops back from cluster $first to cluster $first\$"

  CASE="$KIND: FAT entry set to a number past the last cluster"
  cp "$base" "$WORK/bad.img"
  beyond=$((CLUSTERS + 2 + 5))
  set_fat "$WORK/bad.img" "$first" "$beyond"
  run_verify "$WORK/bad.img"
  expect_refused "^/VERIFYME\\.BIN: its chain leads from cluster $first to $beyond, which is not a cluster of the volume\$"

  CASE="$KIND: size in the directory entry flipped"
  cp "$base" "$WORK/bad.img"
  flip "$WORK/bad.img" $((entry + 29))
  run_verify "$WORK/bad.img"
  expect_refused '^/VERIFYME\.BIN: its chain holds [0-9]+ clusters?, its size of [0-9]+ bytes needs [0-9]+$'

  CASE="$KIND: long-name checksum flipped"
  cp "$base" "$WORK/bad.img"
  # The checksum byte of the long-name entry that holds "Verif", the start of the name (it need
  # not lie right in front of the short entry: a folder's clusters need not follow each other).
  flip "$WORK/bad.img" $(($(offset_of_bytes "$base" '\x01V\x00e\x00r\x00i\x00f\x00') + 13))
  run_verify "$WORK/bad.img"
  expect_refused '^/VERIFY~1\.TXT: its long-name entries carry different checksums$'

  CASE="$KIND: file data flipped"
  cp "$base" "$WORK/bad.img"
  flip "$WORK/bad.img" $(($(offset_of "$base" 'UNIQUE-MARK') + 3))
  run_verify "$WORK/bad.img"
  # Alone the volume still holds: only the source knows what the bytes were.
  check_eq "$RUN_RC" 0 "exit status without --source"
  run_verify "$WORK/bad.img" --source "$SRC"
  expect_refused '^/VERIFYME\.BIN: it differs from the source file from byte 3 on$'
done

CASE="wrong checksum"
cp "$WORK/v-16-yes.img" "$WORK/bad.img"
length=$(stat -c %s "$WORK/bad.img")
flip "$WORK/bad.img" $((length - 1))
run_verify "$WORK/bad.img" --checksum
expect_refused "^\"$WORK/bad.img\": its checksum is 0x[0-9A-F]{8}, the image's words sum to 0x[0-9A-F]{8}\$"

CASE="not an image"
head -c 4096 /dev/zero >"$WORK/zero.img"
run_verify "$WORK/zero.img"
expect_refused '": not a FAT volume: no FAT boot sector was found$'

# mkfs.fat makes FAT volumes of 4096-byte sectors on request: every reader names one as such.
CASE="4096-byte sectors"
rm -f "$WORK/big-sectors.img"
mkfs.fat -S 4096 -C "$WORK/big-sectors.img" 8192 >/dev/null
for reader in verify list; do
  run_dovrel "$reader" "$WORK/big-sectors.img"
  expect_refused "^\"$WORK/big-sectors.img\": a FAT volume of 4096-byte sectors; Dovrel reads 512-byte sectors only\$"
done
run_dovrel extract "$WORK/big-sectors.img" "$WORK/big-sectors-out"
check_eq "$RUN_RC" 1 "extract's exit status"
grep -qF -- "\"$WORK/big-sectors.img\": a FAT volume of 4096-byte sectors" <<<"$RUN_ERR" ||
  { fail "extract does not name the sector size"; show_run; }

CASE="usage"
run_dovrel verify
check_eq "$RUN_RC" 2 "exit status without an image"

finish
