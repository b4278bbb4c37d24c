#!/usr/bin/env bash
# Makes the Debian package: the dovrel program with its dialog, manual page, desktop entry and
# icons, depending on the Qt run-time packages it was built against.
#   scripts/package-deb.sh          (makes build-deb/dovrel_<version>_<architecture>.deb)
set -euo pipefail
cd "$(dirname "$0")/.."

# dpkg-dev's dpkg-shlibdeps and file compute the dependencies from the program's libraries.
scripts/install-deps.sh cmake ninja-build g++ qt6-base-dev dpkg-dev file gzip

build=build-deb
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDOVREL_TESTS=OFF -DDOVREL_UI=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)"

rm -f "$build"/dovrel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
package=$(ls "$build"/dovrel_*.deb)

# The package carries the dialog: stop when the build went without it.
contents=$(dpkg-deb -c "$package")
if ! grep -q '/usr/share/applications/dovrel.desktop$' <<<"$contents"; then
  echo "$package has no dialog: Qt 6 Widgets was not found (Debian: qt6-base-dev)" >&2
  exit 1
fi
dpkg-deb -I "$package"
echo "$package"
