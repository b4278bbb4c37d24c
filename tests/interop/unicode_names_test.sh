#!/usr/bin/env bash
# Names in many scripts: each is stored as its long name, unit for unit, with an 8.3 alias that
# holds "_" where code page 437 lacks a character. Read back by fsck.fat, by 7-Zip (every name),
# by mtools in a UTF-8 locale (the names it keeps: none beyond U+FFFF) and by dovrel verify
# --source; two builds of the tree give the same bytes.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

export LC_ALL=C.UTF-8
make_tree "$WORK/src" scripts
export SOURCE_DATE_EPOCH=1700000000

# Aliases as mdir shows them in "same base": the 8.3 host name keeps its own, the others take
# the numbered ones around it, then the hashed ones.
check_aliases() {
  local padded=$1 listing
  listing=$(mdir -i "$padded" "::/same base" 2>&1) || { fail "mdir: $listing"; return; }
  grep -qE '^______~1 TXT +3 [-0-9]+ +[0-9:]+ *$' <<<"$listing" ||
    fail "the 8.3 name ______~1.TXT is not its own:"$'\n'"$listing"
  grep -qE '^______~2 TXT .* 日本語の文書 00\.txt$' <<<"$listing" ||
    fail "日本語の文書 00.txt is not ______~2.TXT:"$'\n'"$listing"
  grep -qE '^______~5 TXT .* 日本語の文書 03\.txt$' <<<"$listing" ||
    fail "日本語の文書 03.txt is not ______~5.TXT:"$'\n'"$listing"
  # A hash keeps no leading zero: 3 or 4 digits, and the body keeps what room they leave.
  check_eq "$(grep -cE '^_+~[0-9A-F]{3,4} TXT .* 日本語の文書 [0-9]{2}\.txt$' <<<"$listing")" 36 \
    "hashed aliases"
  check_eq "$(grep -E '^[^ ]+ +[A-Z]{0,3} ' <<<"$listing" | awk '{print $1, $2}' | sort | uniq -d)" "" \
    "aliases used twice"
}

# target MiB | offset MiB | expected kind
for row in "4|2|FAT12" "32|1|FAT16" "64|1|FAT32"; do
  IFS='|' read -r size offset kind <<<"$row"
  CASE="scripts on $size MiB"
  image="$WORK/scripts-$size.img"
  run_dovrel --source "$WORK/src" --output "$image" --size "$size" --offset "$offset"
  expect_generated "$image" || continue
  boot_info "$image" && check_eq "$KIND" "$kind" "FAT kind"
  run_dovrel verify "$image" --source "$WORK/src"
  check_eq "$RUN_RC" 0 "dovrel verify --source" || show_run
  run_dovrel --source "$WORK/src" --output "$image.again" --size "$size" --offset "$offset"
  cmp -s "$image" "$image.again" || fail "a second build gives other bytes"
  rm -f "$image.again"
  pad_image "$image" "$image.padded" || continue
  fsck_image "$image.padded" || true
  # 7-Zip gives every name back.
  rm -rf "$WORK/7z"
  if out=$(7zz x -y -o"$WORK/7z" "$image.padded" 2>&1); then
    compare_trees "$WORK/src" "$WORK/7z"
  else
    fail "7zz could not read the image: $(tail -n 5 <<<"$out")"
  fi
  # mtools keeps the names within U+FFFF.
  rm -rf "$WORK/m"
  read_back "$image.padded" "$WORK/m" && compare_trees "$WORK/src/bmp" "$WORK/m/bmp"
  [[ $size == 32 ]] && check_aliases "$image.padded"
  dovrel_read_back "$image" "$WORK/src"
  rm -rf "$WORK/7z" "$WORK/m" "$image" "$image.padded"
done

# σ is byte 0xE5 of code page 437, which as an alias's first byte would mark the entry deleted;
# its stand-in 0x05 makes 7-Zip drop the long name. Such aliases start with Σ (0xE4) instead.
CASE="sigma first"
sigma="$WORK/sigma"
mkdir -p "$sigma/σdir" "$sigma/aσ"
printf 'x' >"$sigma/σx.txt"
printf 'long' >"$sigma/σ long name.txt"
printf 'hidden' >"$sigma/.σ hidden"
printf 'in' >"$sigma/σdir/σ.bin"
printf 'mid' >"$sigma/aσ/bσ.txt"
run_dovrel --source "$sigma" --output "$WORK/sigma.img"
if expect_generated "$WORK/sigma.img" && pad_image "$WORK/sigma.img" "$WORK/sigma.padded"; then
  fsck_image "$WORK/sigma.padded" || true
  rm -rf "$WORK/7z"
  if out=$(7zz x -y -o"$WORK/7z" "$WORK/sigma.padded" 2>&1); then
    compare_trees "$sigma" "$WORK/7z"
  else
    fail "7zz could not read the image: $(tail -n 5 <<<"$out")"
  fi
  listing=$(mdir -i "$WORK/sigma.padded" :: 2>&1) || fail "mdir: $listing"
  # mdir shows aliases in code page 850, where 0xE4 is õ (and 0xE5, or its stand-in 0x05, Õ).
  check_eq "$(grep -c '^õ' <<<"$listing")" 4 "aliases that start with Σ"
  dovrel_read_back "$WORK/sigma.img" "$sigma"
  rm -rf "$WORK/7z"
fi

# Pairs that readers of long names tell apart go in side by side (signs the case table pairs
# with other signs, dotless ı beside İ): fsck.fat, mtools, 7-Zip and dovrel read both files of
# each pair back. Pairs equal but for the case of a letter stay refused.
CASE="pairs told apart"
pairs="$WORK/pairs"
mkdir -p "$pairs/a" "$pairs/b" "$pairs/c"
printf 1 >"$pairs/a/¡hola"; printf 2 >"$pairs/a/!hola"
printf 3 >"$pairs/b/¢"; printf 4 >"$pairs/b/￠"
printf 5 >"$pairs/c/ı"; printf 6 >"$pairs/c/İ"
run_dovrel --source "$pairs" --output "$WORK/pairs.img" --full-size
if expect_generated "$WORK/pairs.img"; then
  rm -rf "$WORK/7z"
  if out=$(7zz x -y -o"$WORK/7z" "$WORK/pairs.img" 2>&1); then
    compare_trees "$pairs" "$WORK/7z"
  else
    fail "7zz could not read the image: $(tail -n 5 <<<"$out")"
  fi
  check_image "$WORK/pairs.img" "$pairs"
fi
rm -rf "$WORK/7z" "$WORK/pairs.img"
for pair in "Жук|жук" "A|a" "a.|a"; do
  IFS='|' read -r one two <<<"$pair"
  CASE="$one beside $two"
  rm -rf "$pairs"; mkdir -p "$pairs"; touch "$pairs/$one" "$pairs/$two"
  run_dovrel --source "$pairs" --output "$WORK/pairs.img"
  expect_error contains "have names that a FAT volume can not tell apart"
done
rm -rf "$pairs"

# Names no FAT volume holds are refused by name, whatever script surrounds them.
CASE="refused"
refused="$WORK/refused"
mkdir -p "$refused"
touch "$refused/日本:語.txt"
run_dovrel --source "$refused" --output "$WORK/refused.img"
expect_error contains "日本:語.txt\": its name holds \":\", which a FAT volume can not hold"
rm -rf "$refused"; mkdir -p "$refused"
touch "$refused/$(printf 'bad\xffname')"
run_dovrel --source "$refused" --output "$WORK/refused.img"
expect_error contains 'bad\xffname": its name is not valid UTF-8'
# Readers take U+FFFF for the padding behind a long name: the name would come back cut.
rm -rf "$refused"; mkdir -p "$refused"
touch "$refused/xxxxx$(printf '\xef\xbf\xbf')yyyyyyyyyyyyyyyyyyyy.txt"
run_dovrel --source "$refused" --output "$WORK/refused.img"
expect_error contains "yyyyyyyyyyyyyyyyyyyy.txt\": its name holds U+FFFF, a noncharacter that FAT readers take for the padding behind a long name's end, which a FAT volume can not hold"
[[ -e "$WORK/refused.img" ]] && fail "an image was written for a refused name"

finish
