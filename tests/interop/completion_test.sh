#!/usr/bin/env bash
# The bash completion offers the options, sub-commands, values and file names a command line
# takes there, and knows every option that the commands' --help texts name.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

source "$DOVREL_SOURCE_DIR/cli/dovrel.bash-completion"

# complete_words WORD...: the command line up to the cursor, its last word the one completed (as
# bash splits it: "--fill=0x" is "--fill" "=" "0x"); the offers in COMPLETED, one line each, sorted.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _dovrel
  COMPLETED=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
}

# A folder to complete names in: folders and files that start alike.
cd "$WORK" || exit 1
mkdir firmware-data restored
touch firmware.txt nand.img readme

# words, with | between them (the last one completed) | the offers, sorted, space-separated
while IFS='|' read -r words wanted; do
  [[ -z $words ]] && continue
  CASE="dovrel ${words//;/ }"
  # The guard keeps a last empty word, which read would drop.
  IFS=';' read -ra line <<<"$words;guard"
  complete_words dovrel "${line[@]:0:${#line[@]}-1}"
  check_eq "$(echo $COMPLETED)" "$wanted" "offers"
done <<'CASES'
--fat|--fat-type --fats
--fat-type;|12 16 32
--fats;|1 2
--size;1|1024 128 16 16384
--size;a|auto
--fill;=;0x|0x00 0xFF
--partition-table;|mbr
--label;|
--offset;|
ver|verify
--source;fi|firmware-data
--output;fi|firmware-data firmware.txt
--exclude-from;re|readme restored
--source;firmware-data;--output;nand.img;x|
verify;--vol|--volume-at
verify;--source;fi|firmware-data
verify;na|nand.img
--root-entries;|
verify;--volume-at;|
list;-|--help --json --volume-at -h
list;--json;re|readme restored
extract;--|--help --quiet --volume-at
extract;--j|
extract;nand.img;re|restored
extract;--volume-at;1;re|readme restored
extract;--volume-at;=;1;nand.img;re|restored
CASES

# Every option of every --help text is offered, by the command it belongs to, so that the two
# can not drift apart.
for command in "" verify list extract; do
  CASE="options of dovrel${command:+ $command}"
  run_dovrel $command --help
  check_eq "$RUN_RC" 0 "--help exit status"
  options=$(grep -oE -- '(^|[ ,[])-(-[a-z0-9-]+|[a-zA-Z])' <<<"$RUN_OUT" | sed 's/^[ ,[]//' | sort -u)
  [[ -n $options ]] || fail "no option found in --help"
  for option in $options; do
    complete_words dovrel $command "$option"
    grep -qxF -- "$option" <<<"$COMPLETED" || fail "$option is not offered"
  done
done

# The sizes --size offers are the ones the build takes, as its usage error names them.
CASE="values of --size"
run_dovrel --source firmware-data --output nand.img --size 0
sizes=$(sed -n 's/.*takes one of \([0-9, ]*\) (MiB).*/\1/p' <<<"$RUN_ERR" | tr -d ',')
[[ -n $sizes ]] || fail "no size list in: $RUN_ERR"
complete_words dovrel --size ""
wanted=$(printf '%s\n' $sizes auto | sort)
check_eq "$(echo $COMPLETED)" "$(echo $wanted)" "offers"

finish
