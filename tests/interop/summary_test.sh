#!/usr/bin/env bash
# What --json and --summary report of a generated image, against the image itself and against
# fsck.fat's own count of the clusters; --quiet and --progress change only what they say.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# Images of one tree are compared byte for byte below: the same stamp for every build.
export SOURCE_DATE_EPOCH=1700000000

src="$WORK/src"
mkdir -p "$src/docs/deep" "$src/empty folder"
printf 'read me\n' >"$src/README.TXT"
head -c 70000 /dev/urandom >"$src/docs/a long file name.bin"
head -c 1500 /dev/urandom >"$src/docs/deep/data.bin"
: >"$src/docs/deep/empty.txt"
want_files=$(find "$src" -type f | wc -l)
want_folders=$(($(find "$src" -type d | wc -l) - 1))
want_bytes=$(find "$src" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

# json_fields FILE: the fields of the JSON object in FILE into FIELD (name to value, as Python
# prints it, true and false in JSON's spelling), with one interpreter for them all; fails when
# FILE holds no JSON object.
declare -A FIELD
json_fields() {
  local name value
  FIELD=()
  "$PYTHON" -c '
import json, sys
for name, value in json.load(open(sys.argv[1])).items():
    value = str(value).lower() if isinstance(value, bool) else str(value)
    sys.stdout.write(name + "\0" + value + "\0")' "$1" >"$1.fields" 2>/dev/null || return 1
  while IFS= read -r -d '' name && IFS= read -r -d '' value; do
    FIELD[$name]=$value
  done <"$1.fields"
}

# size | offset | FAT kind the layout gives
for row in "4|3|FAT12" "4|1|FAT16" "64|1|FAT32"; do
  IFS='|' read -r size offset kind <<<"$row"
  for checksum in "" --checksum; do
    CASE="--json on $kind $checksum"
    image="$WORK/$kind$checksum.img"
    run_dovrel --source "$src" --output "$image" --size "$size" --offset "$offset" $checksum --json
    if [[ $RUN_RC -ne 0 || -n "$RUN_ERR" ]]; then
      fail "the build failed"
      show_run
      continue
    fi
    printf '%s' "$RUN_OUT" >"$WORK/out.json"
    if ! json_fields "$WORK/out.json"; then
      fail "standard output is no JSON object: $RUN_OUT"
      continue
    fi
    check_eq "$(grep -c '' <<<"$RUN_OUT")" 1 "lines on standard output"
    check_eq "${FIELD[generated]-}" true "generated"
    check_eq "${FIELD[output]-}" "$image" "output"
    check_eq "${FIELD[files]-}" "$want_files" "files"
    check_eq "${FIELD[folders]-}" "$want_folders" "folders"
    check_eq "${FIELD[bytes_copied]-}" "$want_bytes" "bytes copied"

    boot_info "$image" || continue
    check_eq "${FIELD[fat_type]-}" "$KIND" "FAT type"
    check_eq "$KIND" "$kind" "the layout this case means to test"
    check_eq "${FIELD[cluster_bytes]-}" "$CLUSTER_BYTES" "cluster size"
    used=${FIELD[clusters_used]-}
    free=${FIELD[clusters_free]-}
    check_eq "$((used + free))" "$CLUSTERS" "used and free clusters together"

    length=$(stat -c %s "$image")
    plain=${FIELD[image_bytes]-}
    check_eq "${FIELD[image_bytes_with_checksum]-}" "$((plain + 4))" \
      "length with the checksum"
    if [[ -n $checksum ]]; then
      check_eq "$length" "$((plain + 4))" "file length with the checksum"
      stored=$(od -An -tu4 -j "$plain" -N4 --endian=little "$image" | tr -d ' ')
      check_eq "${FIELD[checksum]-}" "$stored" "checksum"
      check_eq "${FIELD[checksum_added]-}" true "checksum added"
    else
      check_eq "$length" "$plain" "file length"
      check_eq "${FIELD[checksum_added]-}" false "checksum added"
    fi

    # fsck.fat counts the clusters in use on its own.
    pad_image "$image" "$WORK/padded.img" || continue
    fsck_image "$WORK/padded.img" || continue
    counted=$(fsck.fat -n "$WORK/padded.img" 2>&1 | sed -nE 's/^.*: [0-9]+ files, ([0-9]+)\/([0-9]+) clusters$/\1 \2/p')
    check_eq "$counted" "$used $CLUSTERS" "clusters used and in all, as fsck.fat counts them"
  done
done

CASE="--summary"
run_dovrel --source "$src" --output "$WORK/s.img" --size 4 --summary --checksum
check_eq "$RUN_RC" 0 "exit status"
check_eq "$(head -n 1 <<<"$RUN_OUT")" "\"$WORK/s.img\" was generated" "first line"
for line in "files:             $want_files" "folders:           $want_folders" \
  "bytes copied:      $want_bytes" "FAT type:          FAT16" "cluster size:      512 bytes"; do
  grep -qxF "$line" <<<"$RUN_OUT" || fail "no line '$line' in: $RUN_OUT"
done
grep -qE '^checksum: +0x[0-9A-F]{8} \(appended\)$' <<<"$RUN_OUT" || fail "no checksum line: $RUN_OUT"

CASE="--quiet"
run_dovrel --source "$src" --output "$WORK/q.img" --size 64 --quiet
check_eq "$RUN_RC" 0 "exit status"
check_eq "$RUN_OUT$RUN_ERR" "" "output"
cmp -s "$WORK/q.img" "$WORK/s.img" && fail "checksum option ignored?"
[[ -s "$WORK/q.img" ]] || fail "no image"

CASE="no terminal: output as always"
run_dovrel --source "$src" --output "$WORK/n.img" --size 64
expect_generated "$WORK/n.img"
cmp -s "$WORK/n.img" "$WORK/q.img" || fail "--quiet changed the image"

CASE="--progress off a terminal"
run_dovrel --source "$src" --output "$WORK/p.img" --size 64 --progress
check_eq "$RUN_RC" 0 "exit status"
check_eq "$RUN_OUT" "\"$WORK/p.img\" was generated" "standard output"
[[ "$RUN_ERR" == *"100%"*"MiB"* ]] || fail "no progress on standard error: $RUN_ERR"
cmp -s "$WORK/p.img" "$WORK/q.img" || fail "--progress changed the image"

CASE="--json of a failed build"
run_dovrel --source "$WORK/missing" --output "$WORK/f.img" --json
check_eq "$RUN_RC" 1 "exit status"
printf '%s' "$RUN_OUT" >"$WORK/fail.json"
json_fields "$WORK/fail.json" || fail "standard output is no JSON object: $RUN_OUT"
check_eq "${FIELD[generated]-}" false "generated"
check_eq "${FIELD[error]-}" "Source directory \"$WORK/missing\" does not exist!" "error"
check_eq "$RUN_ERR" "Source directory \"$WORK/missing\" does not exist!" "standard error"

finish
