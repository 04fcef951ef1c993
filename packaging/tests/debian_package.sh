#!/bin/sh
# The Debian package as a packager meets it: built twice from fresh copies
# of the tree (scripts/build-deb.sh, at two different paths) and the two
# builds' packages compared byte for byte; lintian --pedantic with every
# tag shown (info and experimental too), of which none may be left
# unexplained (an explained one is overridden, with its reason, in
# debian/churchsuite.lintian-overrides); hardening-check on every program;
# the package's version that of the programs; the user unit's enable links
# purged by the maintainer scripts; and the installed-tree test (the
# autopkgtest's) on the unpacked package.
# Quiet on success but for one line; each step is bounded in time.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/churchsuite-package.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT INT TERM
fail() { echo "Debian package: $*" >&2; exit 1; }
bounded() { # seconds, command...
  limit=$1; shift
  status=0
  timeout "$limit" "$@" || status=$?
  [ "$status" -ne 124 ] || fail "$* took more than $limit s"
  return "$status"
}

for build in first second; do
  bounded 600 "$root/scripts/build-deb.sh" "$work/$build" >/dev/null || fail "the $build build failed"
done
packages=$(cd "$work/first" && ls ./*.deb)
for p in churchsuite churchsuite-dbgsym; do
  echo "$packages" | grep -q "^\./${p}_[^_]*_[^_]*\.deb$" || fail "no $p package was built"
done
for deb in $packages; do
  cmp -s "$work/first/$deb" "$work/second/$deb" ||
    fail "two builds from fresh trees gave different ${deb#./}"
done

# lintian as root says so on standard error; everything else it prints is a tag.
bounded 300 lintian --pedantic -I -E --tag-display-limit 0 "$work"/first/*.changes \
  >"$work/lintian.log" 2>&1 || true
if grep -v '^running with root privileges is not recommended!$' "$work/lintian.log" >&2; then
  fail "lintian reports tags with no explanation"
fi

unpacked=$work/unpacked
deb=$(ls "$work"/first/churchsuite_*.deb)
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -e "$deb" "$work/control"
programs=$(awk '$1 == "command" { print "usr/bin/" $3 } $1 == "helper" { print "usr/libexec/churchsuite/" $3 }' \
  "$root/packaging/programs")
for program in $programs; do
  [ -f "$unpacked/$program" ] || fail "$program is not in the package"
  bounded 60 hardening-check --quiet "$unpacked/$program" >&2 || fail "hardening-check: $program"
done
# The package's version (debian/changelog's) is the one the programs print.
project=$(sed -n "s/^project(churchsuite VERSION \([0-9.]*\).*/\1/p" "$root/CMakeLists.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$project" ] ||
  fail "debian/changelog gives version $(dpkg-deb -f "$deb" Version), CMakeLists.txt $project"
grep -q "deb-systemd-helper --user purge 'xbase-runtime.service'" "$work/control/postrm" ||
  fail "removing the package leaves the user unit's enabling links (postrm)"

bounded 300 "$root/packaging/tests/installed_tree.sh" --destdir "$unpacked" --prefix /usr \
  >"$work/installed.log" 2>&1 || { cat "$work/installed.log" >&2; fail "the unpacked package's tree"; }
echo "Debian package: two builds byte for byte the same, lintian and hardening-check clean, installed tree in place"
