#!/usr/bin/env bash
# Makes the two Debian packages: dovrel (the command, its manual page; no Qt) and dovrel-gui
# (the dialog, its manual page, desktop entry and icons; depends on dovrel and on the Qt
# run-time packages it was built against). Each carries the licence and a changelog.
#   scripts/package-deb.sh     (makes build-deb/dovrel_<version>_<arch>.deb and
#                               build-deb/dovrel-gui_<version>_<arch>.deb)
# The maintainer field comes from the CMake cache variable DOVREL_PACKAGE_MAINTAINER, e.g.
#   DOVREL_PACKAGE_MAINTAINER='Jane Doe <jane@example.com>' scripts/package-deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev's dpkg-shlibdeps and file compute the dependencies from the programs' libraries.
scripts/install-deps.sh cmake ninja-build g++ qt6-base-dev dpkg-dev file gzip

build=build-deb
maintainer=()
[ -n "${DOVREL_PACKAGE_MAINTAINER:-}" ] &&
  maintainer=("-DDOVREL_PACKAGE_MAINTAINER=$DOVREL_PACKAGE_MAINTAINER")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVREL_TESTS=OFF -DDOVREL_UI=ON \
  "${maintainer[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -f "$build"/dovrel_*.deb "$build"/dovrel-gui_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
command_package=$(ls "$build"/dovrel_*.deb)
dialog_package=$(ls "$build"/dovrel-gui_*.deb 2>/dev/null || true)

# The dialog package is made only when Qt 6 Widgets was found.
if [ -z "$dialog_package" ]; then
  echo "no dovrel-gui package: Qt 6 Widgets was not found (Debian: qt6-base-dev)" >&2
  exit 1
fi
# The command's package must install on a machine without Qt.
if dpkg-deb -f "$command_package" Depends | grep -qi qt; then
  echo "$command_package depends on Qt: $(dpkg-deb -f "$command_package" Depends)" >&2
  exit 1
fi
for package in "$command_package" "$dialog_package"; do
  dpkg-deb -I "$package"
done
echo "$command_package"
echo "$dialog_package"
