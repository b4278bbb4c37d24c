# Shared helpers of the interop scripts: run dovrel, pad its images to the size their boot
# sector declares, check them with fsck.fat and read them back with mtools.
#
# Each *_test.sh is one CTest test (ctest -L interop); one script runs alone as
#   DOVREL_BIN=build/dovrel bash tests/interop/sizes_test.sh
# Source this file; it sets up a private work folder ($WORK), removed at exit unless
# DOVREL_KEEP_WORK=1. Checks record failures and go on, so one run reports every broken case;
# `finish` turns the record into the exit status.

set -u -o pipefail

INTEROP_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
: "${DOVREL_SOURCE_DIR:=$(cd "$INTEROP_DIR/../.." && pwd)}"
if [[ -z "${DOVREL_BIN:-}" || ! -x "${DOVREL_BIN}" ]]; then
  echo "DOVREL_BIN must name the built dovrel executable (got '${DOVREL_BIN:-}')" >&2
  exit 1
fi
DOVREL_BIN=$(cd "$(dirname "$DOVREL_BIN")" && pwd)/$(basename "$DOVREL_BIN")

FAILURES=0
CASE="-"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/dovrel-interop.XXXXXX")
cleanup() {
  if [[ "${DOVREL_KEEP_WORK:-0}" == 1 ]]; then
    echo "work folder kept: $WORK"
  else
    chmod -R u+rwx "$WORK" 2>/dev/null
    rm -rf "$WORK"
  fi
}
trap cleanup EXIT

# Only the programs the project declares, beside their packages, in scripts/test-programs.txt:
# a call of any other fails with a line naming it and that table, even where the machine has it.
source "$DOVREL_SOURCE_DIR/scripts/test-programs.sh"
use_only_declared_programs "$WORK/.programs" || exit 1

# mtools reads long names as UTF-16 and writes host names in the locale's charset; the source
# trees are UTF-8, so the comparison is only honest under a UTF-8 locale.
pick_utf8_locale() {
  local name
  for name in C.UTF-8 C.utf8 en_US.UTF-8 en_US.utf8; do
    if locale -a 2>/dev/null | grep -qx "$name"; then
      echo "$name"
      return 0
    fi
  done
  return 1
}
if ! UTF8_LOCALE=$(pick_utf8_locale); then
  echo "no UTF-8 locale installed (need C.UTF-8)" >&2
  exit 1
fi
export LC_ALL=$UTF8_LOCALE
# The images carry no partition table and geometry that mtools would question.
export MTOOLS_SKIP_CHECK=1
# A private, empty configuration so that no user setting changes how names are read.
export MTOOLSRC="$WORK/mtoolsrc"
: >"$MTOOLSRC"
unset SOURCE_DATE_EPOCH

# The system's interpreter when there is one: version-manager shims cost a second per start.
PYTHON=python3
[[ -x /usr/bin/python3 ]] && PYTHON=/usr/bin/python3
TREEGEN=("$PYTHON" "$INTEROP_DIR/treegen.py")

# ------------------------------------------------------------------ reporting

fail() {
  FAILURES=$((FAILURES + 1))
  echo "FAIL [$CASE]: $*" >&2
}

note() { echo "[$CASE] $*"; }

# Milliseconds since the epoch, for progress notes (never asserted).
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# check_eq ACTUAL EXPECTED WHAT
check_eq() {
  if [[ "$1" != "$2" ]]; then
    fail "$3: got '$1', expected '$2'"
    return 1
  fi
}

finish() {
  if ((FAILURES > 0)); then
    echo "$FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "all checks passed"
  exit 0
}

# ------------------------------------------------------------------ running dovrel

# run_dovrel ARGS...: runs the command line, leaving RUN_RC, RUN_OUT and RUN_ERR. A run that
# outlives DOVREL_RUN_TIMEOUT seconds is killed and counts as hung (status 124).
run_dovrel() {
  timeout -k 10 "${DOVREL_RUN_TIMEOUT:-600}" "$DOVREL_BIN" "$@" \
    >"$WORK/.run.out" 2>"$WORK/.run.err" </dev/null
  RUN_RC=$?
  RUN_OUT=$(<"$WORK/.run.out")
  RUN_ERR=$(<"$WORK/.run.err")
}

show_run() {
  echo "    exit status: $RUN_RC" >&2
  echo "    stdout: $(head -c 2000 <<<"$RUN_OUT")" >&2
  echo "    stderr: $(head -c 2000 <<<"$RUN_ERR")" >&2
}

# expect_generated OUTPUT_AS_GIVEN: exit 0, the one Information line on stdout, nothing on
# stderr.
expect_generated() {
  if [[ $RUN_RC -ne 0 || "$RUN_OUT" != "\"$1\" was generated" || -n "$RUN_ERR" ]]; then
    fail "expected a generated image \"$1\""
    show_run
    return 1
  fi
}

# expect_error MODE TEXT: a failed run with exactly one line on stderr, nothing on stdout, and
# no "was generated" anywhere. MODE is `exact` (the line is TEXT), `contains` (TEXT is part of
# it) or `regex` (the line matches the extended regular expression TEXT).
expect_error() {
  local mode=$1 text=$2 ok=1 lines newlines
  # Its lines, counted without a process: the newlines between them, plus one.
  newlines=${RUN_ERR//[!$'\n']/}
  lines=$((${#newlines} + 1))
  if [[ $RUN_RC -eq 124 || $RUN_RC -eq 137 ]]; then
    fail "dovrel hung and was killed"
    ok=0
  elif [[ $RUN_RC -eq 0 ]]; then
    fail "exit status 0 for a build that must fail"
    ok=0
  fi
  if [[ "$RUN_OUT$RUN_ERR" == *"was generated"* ]]; then
    fail "\"was generated\" reported for a failed build"
    ok=0
  fi
  if [[ -n "$RUN_OUT" ]]; then
    fail "unexpected output on stdout"
    ok=0
  fi
  if [[ -z "$RUN_ERR" || "$lines" -ne 1 ]]; then
    fail "expected exactly one Error line on stderr, got ${lines}"
    ok=0
  else
    case $mode in
      exact) [[ "$RUN_ERR" == "$text" ]] || { fail "Error text differs from '$text'"; ok=0; } ;;
      contains) [[ "$RUN_ERR" == *"$text"* ]] || { fail "Error does not contain '$text'"; ok=0; } ;;
      regex) [[ "$RUN_ERR" =~ $text ]] || { fail "Error does not match /$text/"; ok=0; } ;;
      *) fail "bad expect_error mode $mode"; ok=0 ;;
    esac
  fi
  if ((ok == 0)); then
    show_run
    return 1
  fi
}

# expect_usage_error MODE TEXT: a request the command line refuses by itself: exit status 2,
# nothing on stdout, and on stderr exactly "dovrel: <problem>" (the problem as MODE and TEXT say,
# as for expect_error) and "Try 'dovrel --help'.".
expect_usage_error() {
  local mode=$1 text=$2 ok=1 first second=""
  first=${RUN_ERR%%$'\n'*}
  [[ "$RUN_ERR" != *$'\n'* ]] || second=${RUN_ERR#*$'\n'}
  [[ $RUN_RC -eq 2 ]] || { fail "exit status $RUN_RC for a usage error, not 2"; ok=0; }
  [[ -z "$RUN_OUT" ]] || { fail "unexpected output on stdout"; ok=0; }
  [[ "$second" == "Try 'dovrel --help'." ]] || { fail "no one-line pointer to --help after the problem"; ok=0; }
  if [[ "$first" != "dovrel: "* ]]; then
    fail "the problem line does not start with 'dovrel: '"
    ok=0
  else
    first=${first#dovrel: }
    case $mode in
      exact) [[ "$first" == "$text" ]] || { fail "problem differs from '$text'"; ok=0; } ;;
      contains) [[ "$first" == *"$text"* ]] || { fail "problem does not contain '$text'"; ok=0; } ;;
      regex) [[ "$first" =~ $text ]] || { fail "problem does not match /$text/"; ok=0; } ;;
      *) fail "bad expect_usage_error mode $mode"; ok=0 ;;
    esac
  fi
  if ((ok == 0)); then
    show_run
    return 1
  fi
}

# ------------------------------------------------------------------ images

# The printable ASCII characters, 0x20 to 0x7E, in order.
BOOT_ASCII=' !"#$%&'"'"'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\]^_`abcdefghijklmnopqrstuvwxyz{|}~'

# boot_info IMAGE: sets the boot sector's layout as shell variables (TOTAL, CLUSTER_SECTORS,
# CLUSTER_BYTES, RESERVED, FAT_SECTORS, ROOT_ENTRIES, CLUSTERS, KIND, DECLARED_BYTES, ...). Read
# with one od and shell arithmetic, no interpreter: the scripts call it for every image they check.
boot_info() {
  local -a b
  local i n c data
  if ! b=($(od -An -v -tu1 -N512 "$1" 2>/dev/null)); then
    fail "cannot read the boot sector of $1"
    return 1
  elif ((${#b[@]} < 512)); then
    fail "cannot read the boot sector of $1: shorter than one sector"
    return 1
  fi
  # Little-endian fields: u16 at offset o is b[o] | b[o+1] << 8.
  BYTES_PER_SECTOR=$((b[0x0B] | b[0x0C] << 8))
  CLUSTER_SECTORS=${b[0x0D]}
  RESERVED=$((b[0x0E] | b[0x0F] << 8))
  FATS=${b[0x10]}
  ROOT_ENTRIES=$((b[0x11] | b[0x12] << 8))
  TOTAL16=$((b[0x13] | b[0x14] << 8))
  TOTAL32=$((b[0x20] | b[0x21] << 8 | b[0x22] << 16 | b[0x23] << 24))
  TOTAL=$((TOTAL16 ? TOTAL16 : TOTAL32))
  MEDIA=${b[0x15]}
  SIGNATURE=$((b[0x1FE] | b[0x1FF] << 8))
  # The type texts, bytes 0x20 to 0x7E as they are and any other as "?".
  FSTYPE16="" FSTYPE32=""
  for ((i = 0; i < 8; i++)); do
    c=${b[0x36 + i]}
    if ((c >= 0x20 && c < 0x7F)); then FSTYPE16+=${BOOT_ASCII:c-0x20:1}; else FSTYPE16+="?"; fi
    c=${b[0x52 + i]}
    if ((c >= 0x20 && c < 0x7F)); then FSTYPE32+=${BOOT_ASCII:c-0x20:1}; else FSTYPE32+="?"; fi
  done
  FAT_SECTORS=$((b[0x16] | b[0x17] << 8))
  ((FAT_SECTORS)) || FAT_SECTORS=$((b[0x24] | b[0x25] << 8 | b[0x26] << 16 | b[0x27] << 24))
  ROOT_SECTORS=$(((ROOT_ENTRIES * 32 + 511) / 512))
  n=$((CLUSTER_SECTORS ? CLUSTER_SECTORS : 1))
  # Rounded down, also below zero (a damaged sector), as the readers' own arithmetic does.
  data=$((TOTAL - RESERVED - FATS * FAT_SECTORS - ROOT_SECTORS))
  CLUSTERS=$((data >= 0 ? data / n : -((n - 1 - data) / n)))
  CLUSTER_BYTES=$((n * 512))
  # The kind follows from the cluster count alone, as every FAT reader decides it.
  if ((CLUSTERS < 4085)); then KIND=FAT12; elif ((CLUSTERS < 65525)); then KIND=FAT16; else KIND=FAT32; fi
  DECLARED_BYTES=$((TOTAL * 512))
  [[ $KIND != FAT32 ]] || ROOT_CLUSTER=$((b[0x2C] | b[0x2D] << 8 | b[0x2E] << 16 | b[0x2F] << 24))
}

# pad_image IMAGE PADDED: a sparse copy, cut or extended to the size the boot sector declares.
# Only the 4 checksum bytes may lie beyond that size.
pad_image() {
  local image=$1 padded=$2 size
  boot_info "$image" || return 1
  size=$(stat -c %s "$image")
  if ((size > DECLARED_BYTES + 4)); then
    fail "$image is $size bytes, longer than the $DECLARED_BYTES bytes its boot sector declares"
    return 1
  fi
  cp --sparse=always "$image" "$padded" && truncate -s "$DECLARED_BYTES" "$padded"
}

# fsck_image PADDED: fsck.fat -n must find nothing wrong. The one finding it may report is the
# label: the volume keeps its label in the root directory only, the boot sector's label field
# stays "NO NAME", which fsck.fat would copy over. With FSCK_LABEL_DISPUTED=1 it may also call
# the label invalid: the volume takes labels that fsck.fat's stricter rule refuses (a leading
# space, "/", letters above 0x7F).
FSCK_LABEL_DISPUTED=0
fsck_image() {
  local padded=$1 output rc rest disputed=()
  output=$(fsck.fat -n "$padded" 2>&1)
  rc=$?
  if [[ $FSCK_LABEL_DISPUTED == 1 ]]; then
    disputed=(-e "^Volume label '.*' stored in root directory is not valid\.$"
      -e '^  Auto-removing label\.$')
  fi
  rest=$(grep -vE \
    -e '^fsck\.fat [0-9.]+ \(.*\)$' \
    -e "^There is no label in boot sector, but there is volume label '.*' stored in root directory$" \
    -e '^  Auto-copying volume label from root directory to boot sector\.$' \
    "${disputed[@]}" \
    -e '^Leaving filesystem unchanged\.$' \
    -e '^.*: [0-9]+ files, [0-9]+/[0-9]+ clusters$' \
    -e '^$' <<<"$output")
  if [[ ($rc -ne 0 && $rc -ne 1) || -n "$rest" ]]; then
    fail "fsck.fat -n found faults in $(basename "$padded") (exit $rc):"
    head -n 40 <<<"$output" | sed 's/^/    /' >&2
    return 1
  fi
}

# volume_label PADDED: the label as mlabel reads it from the root directory, trailing spaces
# removed; empty when the volume has none.
volume_label() {
  local line
  line=$(mlabel -s -i "$1" :: 2>&1) || { echo "<mlabel failed: $line>"; return 1; }
  case $line in
    *"Volume label is "*) line=${line#*Volume label is }; echo "${line%"${line##*[! ]}"}" ;;
    *"has no label"*) echo "" ;;
    *) echo "<unexpected mlabel output: $line>" ;;
  esac
}

# read_back PADDED DEST: every file and folder of the volume, copied out by mcopy.
read_back() {
  local padded=$1 dest=$2 output
  mkdir -p "$dest"
  if ! output=$(mcopy -s -n -i "$padded" ::/ "$dest/" 2>&1 </dev/null); then
    fail "mcopy -s could not read $(basename "$padded") back:"
    head -n 20 <<<"$output" | sed 's/^/    /' >&2
    return 1
  fi
}

# compare_trees SOURCE COPY: same names, contents and folder structure.
compare_trees() {
  local differences
  if ! differences=$(diff -r "$1" "$2" 2>&1); then
    fail "the tree read back differs from the source:"
    head -n 30 <<<"$differences" | sed 's/^/    /' >&2
    return 1
  fi
}

# list_json_parses IMAGE [OPTIONS...]: `dovrel list --json` gives one JSON document that parses,
# with as many entries as the text listing has lines.
list_json_parses() {
  local lines
  run_dovrel list "$@"
  lines=$(grep -c '' <<<"$RUN_OUT")
  run_dovrel list --json "$@"
  check_eq "$("$PYTHON" -c 'import json, sys; print(len(json.load(sys.stdin)["entries"]))' <<<"$RUN_OUT" 2>&1)" \
    "$lines" "entries in the parsed list --json"
}

# dovrel_read_back IMAGE SOURCE [OPTIONS...]: Dovrel's own reading of the image as it is: `list
# --json` counts every entry of the tree, and `extract` gives the tree back.
dovrel_read_back() {
  local image=$1 source=$2 copy="$1.extracted" entries
  shift 2
  run_dovrel list "$image" --json "$@"
  if [[ $RUN_RC -ne 0 ]]; then
    fail "dovrel list failed on $(basename "$image")"
    show_run
  else
    # Counted without a JSON parser, which would cost more than the rest; list_json_parses does.
    entries=$(grep -o '"path":' <<<"$RUN_OUT" | wc -l)
    check_eq "$entries" "$(find -L "$source" -mindepth 1 | wc -l)" "entries listed"
  fi
  rm -rf "$copy"
  run_dovrel extract "$image" "$copy" "$@"
  if [[ $RUN_RC -ne 0 ]]; then
    fail "dovrel extract failed on $(basename "$image")"
    show_run
  else
    compare_trees "$source" "$copy"
  fi
  rm -rf "$copy"
}

# check_image IMAGE SOURCE [LABEL]: pad, fsck, read back and compare with the source tree; when
# LABEL is given, the volume label must be it. Dovrel's own list and extract read it too.
check_image() {
  local image=$1 source=$2 padded="$1.padded" copy="$1.copy"
  pad_image "$image" "$padded" || return 1
  fsck_image "$padded" || true
  if [[ $# -ge 3 ]]; then
    check_eq "$(volume_label "$padded")" "$3" "volume label" || true
  fi
  rm -rf "$copy"
  if [[ -n "$(ls -A "$source")" ]]; then
    read_back "$padded" "$copy" && compare_trees "$source" "$copy"
    dovrel_read_back "$image" "$source"
  else
    # An empty source leaves an empty volume: no entry but the label.
    local listing
    listing=$(mdir -b -i "$padded" ::/ 2>&1)
    [[ -z "$listing" || "$listing" == *"File not found"* ]] ||
      fail "the volume of an empty source lists: $listing"
  fi
  rm -rf "$copy" "$padded"
}

# visible TEXT: TEXT as the command line prints names, its control characters written out as
# `ls` quotes them (\e, \t, \x7f, \x01; \u0080 to \u009f for the C1 characters).
visible() {
  "$PYTHON" -c '
import os, sys
raw = os.fsencode(sys.argv[1])
named = {7: "\\a", 8: "\\b", 9: "\\t", 10: "\\n", 11: "\\v", 12: "\\f", 13: "\\r", 27: "\\e"}
out = bytearray()
i = 0
while i < len(raw):
    b = raw[i]
    if b < 0x20 or b == 0x7F:
        out += (named.get(b) or "\\x%02x" % b).encode()
        i += 1
        continue
    if b < 0x80:
        out.append(b)
        i += 1
        continue
    for length in (2, 3, 4):
        try:
            ch = raw[i:i + length].decode("utf-8")
        except UnicodeDecodeError:
            continue
        out += ("\\u%04x" % ord(ch)).encode() if 0x80 <= ord(ch) <= 0x9F else raw[i:i + length]
        i += length
        break
    else:
        out.append(b)
        i += 1
sys.stdout.buffer.write(bytes(out))
' "$1"
}

# make_tree DIR SHAPE [SEED]: a deterministic source tree (shapes in treegen.py).
make_tree() {
  "${TREEGEN[@]}" tree "$@" || { fail "could not make tree $2"; return 1; }
}
