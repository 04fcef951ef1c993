#!/bin/sh
# Builds the Debian package of the suite from a Release build in build-deb/
# (or an existing build named by BUILD_DIR, used as it is configured) and
# checks it with lintian. Prints the package's path. lintian errors fail the
# script; its warnings are printed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-deb}
"$root/scripts/setup.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/*.deb | head -n 1)
echo "Package: $deb"
# lintian exits non-zero on errors; --fail-on error keeps warnings informational.
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lintian: no errors"
