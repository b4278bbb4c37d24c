#!/usr/bin/env bash
# The programs the tests may call: those of scripts/test-programs.txt, each beside its Debian
# package. Run, it prints each package of the table with its installed version and the programs
# it brings, and fails when one of them is missing:
#   scripts/test-programs.sh
# Sourced by a test script, `use_only_declared_programs DIR` leaves on PATH only the declared
# programs (links in DIR), so that a call of any other program fails with a message that names it
# and the table, whether or not the machine has it.

DECLARED_PROGRAMS_TABLE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/test-programs.txt
export DECLARED_PROGRAMS_TABLE

# Where Debian puts programs that a plain user's PATH may lack: fsck.fat in sbin, Wine's loader
# in its own folder.
declared_program_dirs=(/usr/sbin /sbin /usr/lib/wine)

# declared_package PROGRAM: the package the table names for PROGRAM; fails when none does.
declared_package() {
  local package programs program
  while read -r package programs; do
    [[ -z "$package" || "$package" == "#"* ]] && continue
    for program in $programs; do
      [[ "$program" == "$1" ]] && { echo "$package"; return 0; }
    done
  done <"$DECLARED_PROGRAMS_TABLE"
  return 1
}

# installed_program PROGRAM: its path on this machine; fails when it has none.
installed_program() {
  local path dir
  path=$(type -P "$1") && { echo "$path"; return 0; }
  for dir in "${declared_program_dirs[@]}"; do
    [[ -x "$dir/$1" ]] && { echo "$dir/$1"; return 0; }
  done
  return 1
}

# A program that bash could not find: say whether the table lacks it or the machine does.
undeclared_program_message() {
  local package
  if package=$(declared_package "$1"); then
    echo "$1: declared in $DECLARED_PROGRAMS_TABLE but not installed (Debian package $package; scripts/install-deps.sh test installs it)"
  else
    echo "$1: not declared in $DECLARED_PROGRAMS_TABLE; add it there beside the Debian package that brings it"
  fi
}

# use_only_declared_programs DIR: PATH becomes DIR, which holds a link to every declared program
# this machine has; bash reports any other command through undeclared_program_message.
use_only_declared_programs() {
  local dir=$1 package programs program path targets=()
  mkdir -p "$dir" || return 1
  while read -r package programs; do
    [[ -z "$package" || "$package" == "#"* ]] && continue
    for program in $programs; do
      path=$(installed_program "$program") && targets+=("$path")
    done
  done <"$DECLARED_PROGRAMS_TABLE"
  ((${#targets[@]} == 0)) || ln -sf "${targets[@]}" "$dir/" || return 1
  HOST_PATH=$PATH
  export PATH=$dir
  command_not_found_handle() {
    undeclared_program_message "$1" >&2
    return 127
  }
  # Scripts started from this one (bash -c, a helper script) keep the same rule.
  export -f command_not_found_handle undeclared_program_message declared_package
}

# with_host_path PROGRAM ARGS...: a declared program that runs helpers of its own (groff its
# troff, lintian and apt their unpackers) with the machine's PATH; PROGRAM itself is still looked
# up among the declared ones.
with_host_path() {
  local path
  path=$(type -P "$1") || { undeclared_program_message "$1" >&2; return 127; }
  shift
  PATH=$HOST_PATH "$path" "$@"
}

# Run, not sourced: the versions of the declared packages, one line each.
if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
  set -euo pipefail
  missing=0
  while read -r package programs; do
    [[ -z "$package" || "$package" == "#"* ]] && continue
    version=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null) || version="not installed"
    absent=()
    for program in $programs; do
      installed_program "$program" >/dev/null || absent+=("$program")
    done
    line=$(printf '%-28s %-24s %s' "$package" "$version" "$programs")
    if ((${#absent[@]} > 0)); then
      line+="  (missing: ${absent[*]})"
      missing=1
    fi
    echo "$line"
  done <"$DECLARED_PROGRAMS_TABLE"
  ((missing == 0)) || { echo "declared programs are missing: scripts/install-deps.sh test installs them" >&2; exit 1; }
fi
