#!/bin/sh
# Builds the Debian package of the suite as Debian's cmake helper builds one:
# CMAKE_BUILD_TYPE=None with the flags of dpkg-buildflags (every hardening
# feature on), no tests (BUILD_TESTING off, GTest hidden so that the build
# cannot need it), in build-deb/ or BUILD_DIR; then cpack -G DEB and lintian,
# whose errors and warnings fail the script, as does any hardening tag.
# Prints the package's path.
#
# File times and the manual pages' date come from SOURCE_DATE_EPOCH, the
# last commit's time when it is unset. With --twice the package is built a
# second time from a fresh tree at the same path and the two are compared
# byte for byte.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-deb}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
twice=false
case ${1:-} in
  --twice) twice=true ;;
  "") ;;
  *) echo "usage: $0 [--twice]" >&2; exit 2 ;;
esac
. "$root/scripts/quietly.sh"
"$root/scripts/setup.sh"

# dpkg-buildflags maps the directory it runs in to "." in the debug
# information, so that the build's path leaves no trace in the programs.
cd "$root"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
    dpkg-parsechangelog -l packaging/changelog -S Timestamp)
fi
export SOURCE_DATE_EPOCH
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
# CMake takes no CPPFLAGS: they go with the compiler flags, as Debian's helper does.
cflags="$(flags CFLAGS) $(flags CPPFLAGS)"
cxxflags="$(flags CXXFLAGS) $(flags CPPFLAGS)"
ldflags=$(flags LDFLAGS)

build_package() {
  quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None \
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DSUITE_WERROR=OFF \
    "-DCMAKE_C_FLAGS=$cflags" "-DCMAKE_CXX_FLAGS=$cxxflags" \
    "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags"
  rm -f "$build"/*.deb
  quietly cmake --build "$build" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
  # Without the tests nothing but the six programs is built.
  extra=$(find "$build" -path "$build/_CPack_Packages" -prune -o -path '*/CMakeFiles' -prune \
    -o -type f -perm -u+x -print | grep -v "^$build/bin/" || true)
  [ -z "$extra" ] || { echo "Built with BUILD_TESTING off, yet not a program:" $extra >&2; exit 1; }
  (cd "$build" && quietly cpack -G DEB)
  deb=$(ls "$build"/*.deb)
}

build_package
echo "Package: $deb"
# A build without scdoc or python3-dbf would leave pages or samples out.
contents=$(dpkg-deb -c "$deb")
for f in share/man/man1/ruv2tep.1.gz share/doc/churchsuite/guide.md.gz \
    share/doc/churchsuite/examples/ruv20/LEDGER.DBF; do
  echo "$contents" | grep -q " ./usr/$f\$" || { echo "The package lacks /usr/$f" >&2; exit 1; }
done
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
lintian --fail-on error,warning --display-info --tag-display-limit 0 "$deb" >"$report" 2>&1 ||
  status=$?
cat "$report"
[ "$status" -eq 0 ] || { echo "lintian: errors or warnings" >&2; exit 1; }
if grep -q 'hardening-' "$report"; then
  echo "lintian: the programs lack hardening" >&2
  exit 1
fi
echo "lintian: no errors, no warnings, no hardening tag"

if $twice; then
  first=$build.first
  rm -rf "$first"
  mv "$build" "$first"
  build_package
  if cmp "$first/$(basename "$deb")" "$deb"; then
    echo "Reproducible: a second build from a fresh tree gave the same package, byte for byte"
    rm -rf "$first"
  else
    echo "Not reproducible: the first build's package stays in $first" >&2
    exit 1
  fi
fi
