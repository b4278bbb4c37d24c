#!/usr/bin/env bash
# Installs a build into a staging folder and checks what lands where: the programs, the
# compressed manual page (which must render without a warning and name every option the
# program knows), the licence and changelog, and with the dialog the desktop entry and one icon
# per shipped size. With DOVREL_DEB_DIR (where scripts/package-deb.sh put the packages) it also
# checks the two Debian packages with lintian and installs them with apt.
#   DOVREL_CMAKE=cmake DOVREL_BUILD_DIR=build DOVREL_SOURCE_DIR=. DOVREL_HAVE_UI=ON \
#     [DOVREL_DEB_DIR=build-deb | DOVREL_CPACK=cpack] bash tests/install/install_test.sh
# (DOVREL_CPACK: make the packages from the build folder first, as the test command does.)
set -u -o pipefail

: "${DOVREL_CMAKE:=cmake}"
: "${DOVREL_BUILD_DIR:?names the configured and built build folder}"
: "${DOVREL_SOURCE_DIR:?names the source folder}"
: "${DOVREL_HAVE_UI:?ON when the build has the dialog}"

FAILURES=0
fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# The system's interpreter when there is one: version-manager shims cost a second per start.
PYTHON=python3
[[ -x /usr/bin/python3 ]] && PYTHON=/usr/bin/python3

stage=$(mktemp -d "${TMPDIR:-/tmp}/dovrel-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# Only the programs the project declares in scripts/test-programs.txt; any other fails by name.
source "$DOVREL_SOURCE_DIR/scripts/test-programs.sh"
use_only_declared_programs "$stage.programs" || exit 1
trap 'rm -rf "$stage" "$stage.programs"' EXIT

if ! "$DOVREL_CMAKE" --install "$DOVREL_BUILD_DIR" --prefix "$stage" >"$stage.log" 2>&1; then
  cat "$stage.log" >&2
  rm -f "$stage.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$stage.log"

# Exactly these files, nothing stray (no libraries, headers or test programs).
expected=(bin/dovrel share/man/man1/dovrel.1.gz share/bash-completion/completions/dovrel
          share/doc/dovrel/copyright share/doc/dovrel/changelog.Debian.gz)
icon_sizes=()
if [[ "$DOVREL_HAVE_UI" == ON ]]; then
  expected+=(bin/dovrel-gui share/man/man1/dovrel-gui.1.gz share/applications/dovrel.desktop
             share/doc/dovrel-gui/copyright share/doc/dovrel-gui/changelog.Debian.gz)
  for icon in "$DOVREL_SOURCE_DIR"/qt/icons/dovrel_*.png; do
    size=${icon##*_}
    size=${size%.png}
    icon_sizes+=("$size")
    expected+=("share/icons/hicolor/${size}x${size}/apps/dovrel.png")
  done
  [[ ${#icon_sizes[@]} -gt 0 ]] || fail "no icons in qt/icons"
fi
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$stage" && find . -type f -o -type l | sed 's|^\./||' | sort)
[[ "$got" == "$want" ]] || fail "installed files differ:"$'\n'"$(diff <(echo "$want") <(echo "$got"))"

# The program runs from where it was put.
program=$stage/bin/dovrel
if [[ -x "$program" ]]; then
  version=$("$program" --version) || fail "dovrel --version failed"
  [[ "$version" == "Dovrel, Version "* ]] || fail "dovrel --version printed '$version'"
else
  fail "bin/dovrel is not an executable file"
fi

# The manual page: the source page, compressed; renders without a warning; has its sections;
# describes every option that --help lists.
page=$stage/share/man/man1/dovrel.1.gz
if [[ -f "$page" ]]; then
  cmp -s <(gzip -dc "$page") "$DOVREL_SOURCE_DIR/cli/dovrel.1" ||
    fail "dovrel.1.gz does not hold cli/dovrel.1"
  rendered=$(gzip -dc "$page" | with_host_path groff -man -Tutf8 -ww -P-cbou 2>"$stage.warnings")
  if [[ -s "$stage.warnings" ]]; then fail "groff warns: $(cat "$stage.warnings")"; fi
  rm -f "$stage.warnings"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT "OUTPUT FORMAT" \
                 EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$rendered" || fail "manual page has no section $section"
  done
  if [[ -x "$program" ]]; then
    options=$("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u)
    [[ -n "$options" ]] || fail "dovrel --help lists no option"
    # Each option heads its own entry under OPTIONS.
    described=$(awk '/^OPTIONS$/ { on = 1; next } /^[A-Z][A-Z ]+$/ { on = 0 } on' <<<"$rendered")
    for option in $options; do
      grep -qE -- "^ {7}(-[a-z], )?$option( |,|\$)" <<<"$described" ||
        fail "manual page does not describe $option under OPTIONS"
    done
  fi
  grep -q SOURCE_DATE_EPOCH <<<"$rendered" || fail "manual page does not name SOURCE_DATE_EPOCH"
fi

# The bash completion, under the command's name where bash-completion looks for it.
completion=$stage/share/bash-completion/completions/dovrel
if [[ -f "$completion" ]]; then
  cmp -s "$completion" "$DOVREL_SOURCE_DIR/cli/dovrel.bash-completion" ||
    fail "the installed completion does not hold cli/dovrel.bash-completion"
fi

# The desktop entry starts the dialog and names the installed icon.
desktop=$stage/share/applications/dovrel.desktop
if [[ "$DOVREL_HAVE_UI" == ON && -f "$desktop" ]]; then
  [[ $(head -n 1 "$desktop") == "[Desktop Entry]" ]] || fail "desktop entry has no [Desktop Entry] group first"
  for line in Type=Application Name=Dovrel Exec=dovrel-gui Icon=dovrel Terminal=false \
              "Categories=Development;Utility;"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks '$line'"
  done
  grep -q '^Comment=.' "$desktop" || fail "desktop entry has no Comment"
fi

# The licence in Debian's machine-readable form: the MIT text of LICENSE, its copyright holder,
# each line indented; the changelog names the version. Both alike in each package.
for doc in "$stage"/share/doc/*/; do
  copyright=$doc/copyright
  [[ -f "$copyright" ]] || continue
  [[ $(head -n 1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
    fail "$copyright is not in the machine-readable format"
  grep -qx "Copyright: 2026 The Dovrel authors" "$copyright" || fail "$copyright names no copyright holder"
  grep -qx "License: Expat" "$copyright" || fail "$copyright names no licence"
  licence_body=$(sed -n '/^Permission is hereby granted/,$p' "$DOVREL_SOURCE_DIR/LICENSE" | sed 's/^$/./; s/^/ /')
  [[ $(sed -n '/^ Permission is hereby granted/,$p' "$copyright") == "$licence_body" ]] ||
    fail "$copyright does not hold the licence text of LICENSE"
  changelog=$(gzip -dc "$doc/changelog.Debian.gz") || fail "$doc/changelog.Debian.gz is no gzip file"
  [[ $(head -n 1 <<<"$changelog") =~ ^dovrel\ \([0-9]+\.[0-9]+\.[0-9]+-[0-9a-z]+\)\ unstable\;\ urgency=medium$ ]] ||
    fail "changelog starts with '$(head -n 1 <<<"$changelog")'"
  grep -qE '^ -- .+ <[^@ ]+@[^@ ]+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9:]{8} \+0000$' <<<"$changelog" ||
    fail "changelog has no signature line"
done

# Each icon is the shipped picture, and its folder names its real size.
icons=()
for size in "${icon_sizes[@]}"; do
  icon=$stage/share/icons/hicolor/${size}x${size}/apps/dovrel.png
  [[ -f "$icon" ]] || continue
  cmp -s "$icon" "$DOVREL_SOURCE_DIR/qt/icons/dovrel_${size}.png" || fail "$icon is not dovrel_${size}.png"
  icons+=("$icon")
done
if [[ ${#icons[@]} -gt 0 ]]; then
  measured=0
  while read -r icon dimensions; do
    measured=$((measured + 1))
    folder=${icon%/apps/dovrel.png}
    [[ "$dimensions" == "${folder##*/}" ]] || fail "$icon is $dimensions"
  done < <("$PYTHON" -c '
import struct, sys
for path in sys.argv[1:]:
    data = open(path, "rb").read(24)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        print(path, "not-a-PNG")
    else:
        print(path, "%dx%d" % struct.unpack(">II", data[16:24]))' "${icons[@]}")
  [[ $measured -eq ${#icons[@]} ]] || fail "measured $measured of ${#icons[@]} icons"
fi

# The Debian packages, when DOVREL_DEB_DIR names the folder scripts/package-deb.sh made them in:
# lintian --pedantic finds nothing in either; the command's package depends on nothing of Qt,
# not even through its dependencies; installed with apt (as root, and only when no dovrel is
# installed yet, so that the machine is left as it was found), the command runs, without
# arguments and without a display it prints the usage and exits 2, and the dialog's package
# brings dovrel-gui and its desktop entry.
if [[ -z "${DOVREL_DEB_DIR:-}" && -n "${DOVREL_CPACK:-}" ]]; then
  # Packages of this build, made as scripts/package-deb.sh makes them from its Release build.
  DOVREL_DEB_DIR=$stage-deb
  trap 'rm -rf "$stage" "$stage.programs" "$DOVREL_DEB_DIR"' EXIT
  if ! (cd "$DOVREL_BUILD_DIR" && with_host_path "$DOVREL_CPACK" -G DEB -B "$DOVREL_DEB_DIR") >"$stage.cpack" 2>&1; then
    fail "cpack: $(cat "$stage.cpack")"
  fi
  rm -f "$stage.cpack"
fi
if [[ -n "${DOVREL_DEB_DIR:-}" ]]; then
  command_deb=$(ls "$DOVREL_DEB_DIR"/dovrel_*.deb 2>/dev/null | head -n 1)
  dialog_deb=$(ls "$DOVREL_DEB_DIR"/dovrel-gui_*.deb 2>/dev/null | head -n 1)
  [[ -f "$command_deb" ]] || fail "no dovrel_*.deb in $DOVREL_DEB_DIR"
  [[ "$DOVREL_HAVE_UI" != ON || -f "$dialog_deb" ]] || fail "no dovrel-gui_*.deb in $DOVREL_DEB_DIR"
  for deb in $command_deb $dialog_deb; do
    # Infos too. Root is warned against running it; that is no finding about the package.
    findings=$(with_host_path lintian --pedantic --info "$deb" 2>&1 | grep -v '^running with root privileges')
    [[ -z "$findings" ]] || fail "lintian on ${deb##*/}:"$'\n'"$findings"
  done
  if [[ -f "$command_deb" ]]; then
    depends=$(with_host_path dpkg-deb -f "$command_deb" Depends)
    [[ -n "$depends" ]] || fail "${command_deb##*/} names no dependency"
    # Every package the dependencies pull in, recursively, as apt resolves them here.
    names=$(sed 's/([^)]*)//g; s/[|,]/\n/g' <<<"$depends" | tr -d ' ' | grep -v '^$')
    pulled=$(with_host_path apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
               --no-breaks --no-replaces --no-enhances $names 2>/dev/null | grep -v '^ ' | sort -u)
    [[ -n "$pulled" ]] || fail "apt-cache resolves none of: $names"
    if grep -iE 'qt|libx11|libxcb|wayland|libgl' <<<"$pulled"; then
      fail "${command_deb##*/} pulls in window-system packages (above)"
    fi
  fi
  if [[ "$(id -u)" -eq 0 && -f "$command_deb" ]] && ! dpkg-query -W dovrel >/dev/null 2>&1; then
    export DEBIAN_FRONTEND=noninteractive
    if with_host_path apt-get install -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "$(realpath "$command_deb")" >"$stage.apt" 2>&1; then
      [[ $(/usr/bin/dovrel --version) == "Dovrel, Version "* ]] || fail "installed dovrel --version"
      usage_err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 /usr/bin/dovrel 2>&1 >/dev/null </dev/null)
      rc=$?
      [[ $rc -eq 2 && "$usage_err" == "Usage: dovrel "* ]] ||
        fail "installed dovrel without arguments and without the dialog: exit $rc, '$usage_err'"
      [[ -f /usr/share/doc/dovrel/copyright ]] || fail "no /usr/share/doc/dovrel/copyright"
      if [[ -f "$dialog_deb" ]]; then
        if with_host_path apt-get install -y -q -o DPkg::Lock::Timeout=120 --no-install-recommends "$(realpath "$dialog_deb")" >>"$stage.apt" 2>&1; then
          [[ -x /usr/bin/dovrel-gui && -f /usr/share/applications/dovrel.desktop ]] ||
            fail "dovrel-gui or its desktop entry is not installed"
          # A display number nothing answers on (neither socket file nor abstract socket).
          free_display=$("$PYTHON" -c '
import os, socket
for n in range(77, 300):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect("\0/tmp/.X11-unix/X%d" % n)
    except OSError:
        if not os.path.exists("/tmp/.X11-unix/X%d" % n):
            print(n)
            break
')
          usage_err=$(DISPLAY=":$free_display" timeout 60 /usr/bin/dovrel 2>&1 >/dev/null </dev/null)
          rc=$?
          [[ $rc -eq 2 && "$usage_err" == "dovrel: no display can be opened"* ]] ||
            fail "installed dovrel with a stale display: exit $rc, '$usage_err'"
        else
          fail "apt-get install ${dialog_deb##*/}: $(cat "$stage.apt")"
        fi
      fi
      with_host_path apt-get remove -y -q -o DPkg::Lock::Timeout=120 dovrel-gui dovrel >>"$stage.apt" 2>&1 || fail "apt-get remove: $(cat "$stage.apt")"
    else
      fail "apt-get install ${command_deb##*/}: $(cat "$stage.apt")"
    fi
    rm -f "$stage.apt"
  else
    echo "install: packages not installed (not root, or a dovrel package is installed already)"
  fi
fi

if [[ $FAILURES -eq 0 ]]; then
  echo "install: all checks passed"
  exit 0
fi
echo "install: $FAILURES check(s) failed" >&2
exit 1
