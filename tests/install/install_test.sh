#!/usr/bin/env bash
# Installs a build into a staging folder and checks what lands where: the program, the
# compressed manual page (which must render without a warning and name every option the
# program knows), and with the dialog the desktop entry and one icon per shipped size.
#   DOVREL_CMAKE=cmake DOVREL_BUILD_DIR=build DOVREL_SOURCE_DIR=. DOVREL_HAVE_UI=ON \
#     bash tests/install/install_test.sh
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

for tool in groff gzip python3; do
  command -v "$tool" >/dev/null || { echo "required tool missing: $tool (Debian: groff-base, gzip, python3)" >&2; exit 1; }
done

stage=$(mktemp -d "${TMPDIR:-/tmp}/dovrel-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT

if ! "$DOVREL_CMAKE" --install "$DOVREL_BUILD_DIR" --prefix "$stage" >"$stage.log" 2>&1; then
  cat "$stage.log" >&2
  rm -f "$stage.log"
  echo "FAIL: cmake --install" >&2
  exit 1
fi
rm -f "$stage.log"

# Exactly these files, nothing stray (no libraries, headers or test programs).
expected=(bin/dovrel share/man/man1/dovrel.1.gz)
icon_sizes=()
if [[ "$DOVREL_HAVE_UI" == ON ]]; then
  expected+=(share/applications/dovrel.desktop)
  for icon in "$DOVREL_SOURCE_DIR"/app/ui/icons/dovrel_*.png; do
    size=${icon##*_}
    size=${size%.png}
    icon_sizes+=("$size")
    expected+=("share/icons/hicolor/${size}x${size}/apps/dovrel.png")
  done
  [[ ${#icon_sizes[@]} -gt 0 ]] || fail "no icons in app/ui/icons"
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
  cmp -s <(gzip -dc "$page") "$DOVREL_SOURCE_DIR/app/cli/dovrel.1" ||
    fail "dovrel.1.gz does not hold app/cli/dovrel.1"
  rendered=$(gzip -dc "$page" | groff -man -Tutf8 -ww -P-cbou 2>"$stage.warnings")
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

# The desktop entry starts the dialog and names the installed icon.
desktop=$stage/share/applications/dovrel.desktop
if [[ "$DOVREL_HAVE_UI" == ON && -f "$desktop" ]]; then
  [[ $(head -n 1 "$desktop") == "[Desktop Entry]" ]] || fail "desktop entry has no [Desktop Entry] group first"
  for line in Type=Application Name=Dovrel Exec=dovrel Icon=dovrel Terminal=false \
              "Categories=Development;Utility;"; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks '$line'"
  done
  grep -q '^Comment=.' "$desktop" || fail "desktop entry has no Comment"
fi

# Each icon is the shipped picture, and its folder names its real size.
icons=()
for size in "${icon_sizes[@]}"; do
  icon=$stage/share/icons/hicolor/${size}x${size}/apps/dovrel.png
  [[ -f "$icon" ]] || continue
  cmp -s "$icon" "$DOVREL_SOURCE_DIR/app/ui/icons/dovrel_${size}.png" || fail "$icon is not dovrel_${size}.png"
  icons+=("$icon")
done
if [[ ${#icons[@]} -gt 0 ]]; then
  measured=0
  while read -r icon dimensions; do
    measured=$((measured + 1))
    folder=${icon%/apps/dovrel.png}
    [[ "$dimensions" == "${folder##*/}" ]] || fail "$icon is $dimensions"
  done < <(python3 -c '
import struct, sys
for path in sys.argv[1:]:
    data = open(path, "rb").read(24)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        print(path, "not-a-PNG")
    else:
        print(path, "%dx%d" % struct.unpack(">II", data[16:24]))' "${icons[@]}")
  [[ $measured -eq ${#icons[@]} ]] || fail "measured $measured of ${#icons[@]} icons"
fi

if [[ $FAILURES -eq 0 ]]; then
  echo "install: all checks passed"
  exit 0
fi
echo "install: $FAILURES check(s) failed" >&2
exit 1
