#!/usr/bin/env bash
# The test scripts reach only the programs scripts/test-programs.txt declares: any other fails
# with a line that names it and the table, even where the machine has it, in this script and in
# the scripts it starts; a declared program that is missing names its package.

source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

CASE=declared
check_eq "$(type -P mdir)" "$WORK/.programs/mdir" "where a declared program is found"
check_eq "$(printf 'a\nb\n' | sort -r | head -n 1)" "b" "declared programs at work"

undeclared="nl: not declared in $DECLARED_PROGRAMS_TABLE; add it there beside the Debian package that brings it"
# nl comes with coreutils, which every Debian machine has; no test declares it.
CASE=undeclared
output=$(nl /dev/null 2>&1)
check_eq "$?" 127 "exit status of an undeclared program"
check_eq "$output" "$undeclared" "message"

CASE=undeclared-in-a-child-script
output=$(bash -c 'nl /dev/null' 2>&1)
check_eq "$?" 127 "exit status of an undeclared program"
check_eq "$output" "$undeclared" "message"

CASE=declared-but-missing
printf '# package programs\nsome-package   no-such-program\n' >"$WORK/table"
output=$(DECLARED_PROGRAMS_TABLE=$WORK/table bash -c 'no-such-program' 2>&1)
check_eq "$?" 127 "exit status of a missing program"
check_eq "$output" "no-such-program: declared in $WORK/table but not installed (Debian package some-package; scripts/install-deps.sh test installs it)" "message"

finish
