#!/bin/sh
# Builds the Debian packages, churchsuite and churchsuite-dbgsym, as Debian
# builds them (dpkg-buildpackage -us -uc -b) from a fresh copy of this tree,
# so that the tree is left as it is, and puts them with their .buildinfo and
# .changes into OUT_DIR (default: out/). Prints the packages' paths.
# Usage: scripts/build-deb.sh [OUT_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/out}
mkdir -p "$out"
out=$(cd "$out" && pwd)
. "$root/scripts/quietly.sh"
"$root/scripts/setup.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/churchsuite-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
# The tree as it stands: every file git tracks or would track (a tracked
# file deleted from the tree is named by tar and left out).
mkdir "$work/churchsuite"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  tar --null -T - --ignore-failed-read -cf -) | tar -xf - -C "$work/churchsuite"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
(cd "$work/churchsuite" && quietly dpkg-buildpackage -us -uc -b "-J$jobs")
for f in "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes; do
  rm -f "$out/$(basename "$f")"
  mv "$f" "$out/"
done
ls "$out"/churchsuite*_"$(cd "$work/churchsuite" && dpkg-parsechangelog -S Version)"_*.deb
