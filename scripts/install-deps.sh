#!/usr/bin/env bash
# Installs, on Debian 12, the packages that are missing of one set:
#   scripts/install-deps.sh build        building Dovrel and making an image (./build.sh)
#   scripts/install-deps.sh test         and everything every stage of ./test.sh uses: the test
#                                        libraries, the sanitizer compiler, the Windows cross
#                                        build and Wine, and the package of every program
#                                        scripts/test-programs.txt declares
#   scripts/install-deps.sh PACKAGE...   just these
set -euo pipefail
cd "$(dirname "$0")/.."

# The compiler, CMake, Ninja, and for the dialog Qt's development files with the X and Wayland
# client libraries it checks a display with (found through pkg-config).
build_packages=(cmake ninja-build g++ qt6-base-dev libxcb1-dev libwayland-dev pkgconf)
# What the tests link, the builds that only the test command makes (clang with its sanitizer and
# fuzzer run-time; MinGW-w64 with GoogleTest's sources for the Windows tests), and what those
# need besides their programs: Wine's Tahoma, dpkg-shlibdeps for the packages the install test
# makes.
test_packages=("${build_packages[@]}" libgtest-dev libgmock-dev libbenchmark-dev
               libclang-rt-14-dev googletest fonts-wine dpkg-dev)

case "${1:-}" in
  build) packages=("${build_packages[@]}") ;;
  test)
    packages=("${test_packages[@]}")
    while read -r package _; do
      [[ -z "$package" || "$package" == "#"* ]] || packages+=("$package")
    done <scripts/test-programs.txt
    ;;
  ""|-*) echo "usage: scripts/install-deps.sh build | test | PACKAGE..." >&2; exit 2 ;;
  *) packages=("$@") ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
run_as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Please install as root: ${missing[*]}" >&2; exit 1; }
  run_as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run_as_root[@]}" apt-get update -q
"${run_as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
