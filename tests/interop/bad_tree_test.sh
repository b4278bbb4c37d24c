#!/usr/bin/env bash
# Source trees the volume cannot take: the build ends with one Error naming the entry and the
# cause, a non-zero exit, no "was generated", and the older output left as it was with no
# temporary image beside it.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A FIFO must be refused, never read: a reader would wait for a writer for ever.
export DOVREL_RUN_TIMEOUT=120

regex_quote() { sed 's/[][\.*^$?+(){}|/]/\\&/g' <<<"$1"; }

# fresh_tree: an empty source folder with one ordinary file, so that every failure below
# happens after something was imported already.
fresh_tree() {
  SRC="$WORK/src"
  rm -rf "$SRC" "$WORK/out.img"
  mkdir -p "$SRC"
  echo "ordinary" >"$SRC/0 first.txt"
}

# build_fails MODE TEXT: build the tree over an older output, with a checksum asked, and expect
# the Error; the older output must come out as it was.
build_fails() {
  printf 'an older image\n' >"$WORK/out.img"
  chmod 640 "$WORK/out.img"
  run_dovrel --source "$SRC" --output "$WORK/out.img" --size 32 --checksum
  expect_error "$@"
  check_eq "$(<"$WORK/out.img")" "an older image" "content of the older output"
  check_eq "$(stat -c %a "$WORK/out.img")" 640 "mode of the older output"
  local leftovers
  leftovers=$(ls -A "$WORK" | grep '^\.dovrel-')
  [[ -z $leftovers ]] || fail "temporary image left behind: $leftovers"
}

# Names a FAT volume cannot hold, for files and for folders: the Error names the entry. Control
# characters would end the name inside the engine, and trailing dots and spaces would be
# dropped: either would store a name other than the host's. A character no FAT name may hold is
# named in the Error as well.
declare -A refused_character=(
  ["a:b.txt"]='":"' ["0:foo"]='":"' ["0:"]='":"' ["what?.txt"]='"?"' ["star*.txt"]='"*"'
  ["less<more.txt"]='"<"' ["more>less.txt"]='">"' ['quote".txt']='"""' ["pipe|.txt"]='"|"'
  [$'del\x7f.txt']='the control character \x7f' [$'tab\there.txt']='the control character \t'
  [$'\x01smile']='the control character \x01'
)
for name in "a:b.txt" "0:foo" "0:" "what?.txt" "star*.txt" "less<more.txt" 'quote".txt' "pipe|.txt" \
  $'del\x7f.txt' $'tab\there.txt' $'\x01smile' "dot at end." "space at end " "..." " " \
  "more>less.txt"; do
  for form in file folder; do
    CASE="$form named '$name'"
    fresh_tree
    if [[ $form == file ]]; then
      echo "data" >"$SRC/$name"
    else
      mkdir "$SRC/$name" && echo "inside" >"$SRC/$name/inner.txt"
    fi
    build_fails contains "$(visible "$name")"
    if [[ -v refused_character[$name] ]]; then
      cause=": its name holds ${refused_character[$name]}, which a FAT volume can not hold"
      [[ $RUN_ERR == *"$cause"* ]] || fail "Error does not name the character: '$cause'"
    fi
  done
done

# A name that is no UTF-8 (Latin-1 bytes) has no long name to give: the Error shows its bytes.
for form in file folder; do
  CASE="$form named in Latin-1"
  fresh_tree
  name=$'latin1 caf\xe9.txt'
  if [[ $form == file ]]; then
    echo "data" >"$SRC/$name"
  else
    mkdir "$SRC/$name" && echo "inside" >"$SRC/$name/inner.txt"
  fi
  build_fails exact "can not store \"$SRC/latin1 caf\\xe9.txt\": its name is not valid UTF-8"
done

# Names outside code page 437 are no such names: each builds as its long name, beside a name
# that differs only in the case of a letter the volume does not pair, and reads back the same.
for name in "€uro.txt" "日本語.txt" "snow☃man" "Œuvre.txt"; do
  for form in file folder; do
    CASE="$form named '$name' builds"
    fresh_tree
    if [[ $form == file ]]; then
      echo "data" >"$SRC/$name"
    else
      mkdir "$SRC/$name" && echo "inside" >"$SRC/$name/inner.txt"
    fi
    echo "other" >"$SRC/ǆ.txt" && echo "capital" >"$SRC/Ǆ.txt"
    run_dovrel --source "$SRC" --output "$WORK/out.img" --size 32
    expect_generated "$WORK/out.img" || continue
    run_dovrel verify "$WORK/out.img" --source "$SRC"
    check_eq "$RUN_RC" 0 "dovrel verify --source" || show_run
  done
done

# A FAT16 root directory is full after the label and 511 short names: the 512th file cannot be
# registered, and the Error names it.
CASE="full FAT16 root"
fresh_tree
rm "$SRC/0 first.txt"
"${TREEGEN[@]}" files "$SRC" 512 $((512 * 10)) 'f{:04d}.txt'
build_fails contains "f0511.txt"

# Names that differ only in letter case: the volume cannot tell them apart.
for pair in "a.txt|A.TXT" "Readme.md|README.md" "straße.txt|STRAßE.txt" "café.txt|CAFÉ.txt"; do
  IFS='|' read -r one two <<<"$pair"
  for form in file folder; do
    CASE="$form pair '$one' '$two'"
    fresh_tree
    if [[ $form == file ]]; then
      echo "one" >"$SRC/$one"
      echo "two" >"$SRC/$two"
    else
      mkdir "$SRC/$one" "$SRC/$two"
      echo "one" >"$SRC/$one/x.txt"
      echo "two" >"$SRC/$two/y.txt"
    fi
    build_fails regex "($(regex_quote "$one").*$(regex_quote "$two")|$(regex_quote "$two").*$(regex_quote "$one"))"
  done
done

# Files of 4 GiB and more never fit, whatever the free space; nor does one just below 4 GiB on
# a small volume. Sparse, so nothing is written to the host's disk.
for bytes in 4294967296 4294967297 6442450944; do
  CASE="file of $bytes bytes"
  fresh_tree
  truncate -s "$bytes" "$SRC/huge.bin"
  build_fails exact "can not copy \"$SRC/huge.bin\": a FAT volume holds no file of 4 GiB or more"
done
CASE="file of 4294967295 bytes"
fresh_tree
truncate -s 4294967295 "$SRC/huge.bin"
build_fails regex "^Not enuough Free Space: \"$SRC/huge.bin\" \(4,294,967,295 bytes\) does not fit in the [0-9,]+ bytes left free in the volume; the smallest target size that holds the whole tree is 8192 MiB \(at a start offset of 1 MiB\)\$"

# What cannot be opened as a file: "can not open" with the host path and the host's cause, and
# no hang.
declare -A open_cause=([fifo]="it is not a regular file" [socket]="it is not a regular file"
  [dangling]="No such file or directory" [loop-link]="Too many levels of symbolic links")
for kind in fifo dangling socket loop-link; do
  CASE="$kind"
  fresh_tree
  case $kind in
    fifo) mkfifo "$SRC/entry" ;;
    dangling) ln -s "$WORK/nowhere/at all" "$SRC/entry" ;;
    socket) "$PYTHON" -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$SRC/entry" ;;
    loop-link) ln -s "entry" "$SRC/entry" ;;
  esac
  build_fails exact "can not open \"$SRC/entry\": ${open_cause[$kind]}"
done

# Paths in messages are absolute, whatever form the source was given in.
CASE="relative source"
fresh_tree
mkfifo "$SRC/sub" 2>/dev/null || true
(cd "$WORK" && run_dovrel --source src --output out.img --size 32 &&
  expect_error exact "can not open \"$WORK/src/sub\": it is not a regular file") ||
  fail "a relative source was not shown absolute"

# A file that claims a length of 0 and holds text (a kernel file): read to its end, never an
# empty copy; fsck.fat, mtools and dovrel verify find it whole.
if [[ -r /proc/version && $(stat -c %s /proc/version) == 0 ]]; then
  CASE="file that claims no length"
  fresh_tree
  ln -s /proc/version "$SRC/version.txt"
  run_dovrel --source "$SRC" --output "$WORK/kernel.img" --size 32
  expect_generated "$WORK/kernel.img" && check_image "$WORK/kernel.img" "$SRC"
  rm -f "$WORK/kernel.img"
fi

# A folder of the tree that may not be read: the Error names it with the host's cause (root
# reads every folder, so this runs for other users only).
if [[ $(id -u) != 0 ]]; then
  CASE="unreadable file"
  fresh_tree
  echo "secret" >"$SRC/secret.txt"
  chmod 000 "$SRC/secret.txt"
  build_fails exact "can not open \"$SRC/secret.txt\": Permission denied"
  chmod 644 "$SRC/secret.txt"
fi

# Links that lead back into a folder being walked: an Error naming the link.
for kind in parent self root absolute; do
  CASE="folder link to $kind"
  fresh_tree
  mkdir -p "$SRC/sub/deeper"
  echo "x" >"$SRC/sub/deeper/file.txt"
  case $kind in
    parent) ln -s .. "$SRC/sub/deeper/back" ;;
    self) ln -s . "$SRC/sub/deeper/back" ;;
    root) ln -s ../.. "$SRC/sub/deeper/back" ;;
    absolute) ln -s "$SRC/sub" "$SRC/sub/deeper/back" ;;
  esac
  build_fails contains "back"
done

# Names that differ in more than case but whose short names could meet: an exact short name
# equal to another entry's short name or to its numbered alias. Either both come back, or the
# build stops with an Error naming the entry it refused. Silently emptying one file into the
# other is not acceptable.
for pair in "cafe.txt|café.txt" "abcdefghij.txt|ABCDEF~1.TXT" "Long name one.txt|LONGNA~1.TXT" \
  "naïve.txt|NAIVE.TXT"; do
  IFS='|' read -r one two <<<"$pair"
  CASE="short-name meeting '$one' '$two'"
  rm -rf "$WORK/pair" "$WORK/pair.img"
  mkdir -p "$WORK/pair"
  echo "first file" >"$WORK/pair/$one"
  echo "second file" >"$WORK/pair/$two"
  run_dovrel --source "$WORK/pair" --output "$WORK/pair.img" --size 32
  if [[ $RUN_RC -eq 0 ]]; then
    expect_generated "$WORK/pair.img" && check_image "$WORK/pair.img" "$WORK/pair" MERIDOX
  else
    expect_error regex "($(regex_quote "$one")|$(regex_quote "$two"))"
  fi
done

finish
