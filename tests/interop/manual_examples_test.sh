#!/usr/bin/env bash
# The manual page's examples run as written: every command line of its EXAMPLES section, in
# order, in an empty folder that holds only the source folders they name, must succeed.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

MANUAL="$DOVREL_SOURCE_DIR/cli/dovrel.1"
EXAMPLES="$WORK/examples"
mkdir -p "$EXAMPLES"

# The lines between .EX and .EE of the EXAMPLES section, with the roff escapes they use turned
# back into what a reader types.
CASE="extract the examples"
mapfile -t lines < <(
  sed -n '/^\.SH EXAMPLES/,/^\.SH /p' "$MANUAL" |
    sed -n '/^\.EX$/,/^\.EE$/{/^\.E[XE]$/!p}' |
    sed -e 's/\\-/-/g' -e "s/\\\\(aq/'/g" -e 's/\\(ti/~/g'
)
((${#lines[@]} > 0)) || fail "no example lines found in $MANUAL"
for line in "${lines[@]}"; do
  # An escape this script does not turn back would reach the shell as a backslash.
  [[ $line == *\\* ]] && fail "an escape left in: $line"
done

# Every folder an example builds from, as a tree of a bit of everything.
for line in "${lines[@]}"; do
  read -ra words <<<"$line"
  for ((i = 0; i + 1 < ${#words[@]}; i++)); do
    if [[ ${words[i]} == --source && ! -d "$EXAMPLES/${words[i + 1]}" ]]; then
      make_tree "$EXAMPLES/${words[i + 1]}" mixed
    fi
  done
done

for line in "${lines[@]}"; do
  CASE="$line"
  command=$line
  [[ $command == "dovrel "* ]] && command="\"\$DOVREL_BIN\" ${command#dovrel }"
  if ! (cd "$EXAMPLES" && DOVREL_BIN="$DOVREL_BIN" bash -c "$command") \
    >"$WORK/.example.out" 2>"$WORK/.example.err" </dev/null; then
    fail "exit status not 0: $(<"$WORK/.example.err")"
  fi
done

finish
