#!/bin/sh
# Checks an installed tree of the suite: every program of packaging/programs
# where it belongs, every manual page of docs/man, the user unit (verified
# and its sandbox rated by systemd-analyze when that is there), the user's
# guide, copyright, changelog and samples; the places of ours the manual
# pages and the guide name, which must be those of the tree's prefix and
# exist; --help and --version of each command; a conversion of the shipped
# sample by the installed converter in plain mode; a hard-disk installation
# from the shipped diskette, left read-only, whose MS-DOS PKUNZIP.EXE runs
# as the installed archive tool.
#
# Usage: installed_tree.sh --prefix PREFIX [--build BUILD_DIR | --destdir DIR]
#   --build    installs the build into a scratch DESTDIR first
#   --destdir  the tree lies under DIR (an unpacked package), as installed
#              under PREFIX
#   neither    the suite installed on this system under PREFIX
set -eu
source=$(cd "$(dirname "$0")/../.." && pwd)
prefix="" build="" destdir=""
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) prefix=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --destdir) destdir=$(cd "$2" && pwd); shift 2 ;;
    *) echo "usage: $0 --prefix PREFIX [--build BUILD_DIR | --destdir DIR]" >&2; exit 2 ;;
  esac
done
case $prefix in /*) ;; *) echo "$0: --prefix takes an absolute path" >&2; exit 2 ;; esac
prefix=${prefix%/}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/suite-install.XXXXXX")
trap 'chmod -R u+w "$scratch"; rm -rf "$scratch"' EXIT INT TERM
if [ -n "$build" ]; then
  destdir=$scratch/root
  DESTDIR=$destdir cmake --install "$build" --prefix "$prefix" >/dev/null
fi
root=$destdir$prefix
fail() { echo "installed tree: $*" >&2; exit 1; }

commands=$(awk '$1 == "command" { print $3 }' "$source/packaging/programs")
helpers=$(awk '$1 == "helper" { print $3 }' "$source/packaging/programs")
version=$(sed -n "s/^project(churchsuite VERSION \([0-9.]*\).*/\1/p" "$source/CMakeLists.txt")

for c in $commands; do
  [ -x "$root/bin/$c" ] || fail "bin/$c missing"
  out=$("$root/bin/$c" --help </dev/null) || fail "$c --help failed"
  [ -n "$out" ] || fail "$c --help printed nothing"
  said=$("$root/bin/$c" --version </dev/null) || fail "$c --version failed"
  [ "$said" = "$c (churchsuite) $version" ] || fail "$c --version printed: $said"
  if "$root/bin/$c" --no-such-option </dev/null >/dev/null 2>&1; then
    fail "$c accepted an unknown option"
  fi
done
for h in $helpers; do
  [ -x "$root/libexec/churchsuite/$h" ] || fail "libexec/churchsuite/$h missing"
done

# Every page of docs/man, and one for every command.
pages=""
for scd in "$source"/docs/man/*.scd; do
  page=$(basename "$scd" .scd)
  file=$root/share/man/man${page##*.}/$page.gz
  [ -f "$file" ] || fail "manual page $page missing"
  man -l "$file" >/dev/null 2>&1 || fail "manual page $page does not open"
  pages="$pages $file"
done
for c in $commands; do
  case $pages in *"/$c.1.gz"*) ;; *) fail "no manual page for $c" ;; esac
done

case " $(echo $commands) " in
  *" xbase-runtime "*)
    unit=$root/lib/systemd/user/xbase-runtime.service
    [ -f "$unit" ] || fail "user unit missing"
    grep -q "^ExecStart=$prefix/bin/xbase-runtime " "$unit" ||
      fail "the unit does not start $prefix/bin/xbase-runtime"
    grep -q "^Type=notify$" "$unit" || fail "the unit does not wait for the run time's readiness"
    if command -v systemd-analyze >/dev/null 2>&1; then
      # Verified as installed, its program and manual page taken from the tree.
      mkdir -m 700 "$scratch/runtime-dir"
      sed "s|=$prefix/bin/|=$root/bin/|" "$unit" >"$scratch/xbase-runtime.service"
      MANPATH=$root/share/man XDG_RUNTIME_DIR=$scratch/runtime-dir \
        systemd-analyze verify --user "$scratch/xbase-runtime.service" ||
        fail "systemd-analyze verify refused the unit"
      # An exposure of 2.0 at most (systemd's scale: 0 safe, 10 unsafe).
      XDG_RUNTIME_DIR=$scratch/runtime-dir systemd-analyze security --user --offline=true \
        --threshold=20 "$scratch/xbase-runtime.service" >"$scratch/security.log" 2>&1 ||
        { cat "$scratch/security.log" >&2; fail "the unit's sandbox is rated too weak"; }
    fi ;;
esac

doc=$root/share/doc/churchsuite
for f in copyright changelog.gz guide.md.gz; do
  [ -f "$doc/$f" ] || fail "share/doc/churchsuite/$f missing"
done
[ ! -e "$doc/README.md" ] || fail "the developer's README is installed"
gzip -dc "$doc/guide.md.gz" | grep -q "^## Exit codes" || fail "the user's guide has no exit codes"
for f in ruv20/LEDGER.DBF stewardship/STEWARD.DBF stewardship/DEFAULT.HLP wyn55-diskette/WYN.ZIP; do
  [ -f "$doc/examples/$f" ] || fail "sample examples/$f missing"
done

# The places of ours that the documents name (the suite's directories, the
# unit, a command by its full path): each lies under the prefix and exists.
# The roff of a page writes "-" as "\-" and may end a path with markup.
named=$( { for p in $pages; do gzip -dc "$p" | sed 's/\\-/-/g; s/\\&//g'; done
           gzip -dc "$doc/guide.md.gz"; } |
  grep -o '/[A-Za-z0-9_./-]*' |
  grep -E '/churchsuite([/.]|$)|/systemd/user/xbase-runtime|/bin/(ruv2tep|wyn-installer|stewcheck|xbase-runtime)$' |
  sed 's/[.]$//' | sort -u)
[ -n "$named" ] || fail "the documents name no installed place"
for path in $named; do
  case $path in
    "$prefix"/*) [ -e "$destdir$path" ] || fail "the documents name $path, which is not installed" ;;
    *) fail "the documents name $path, outside the prefix $prefix" ;;
  esac
done

# The shipped sample's conversion, unattended, as the guide says.
work=$scratch/sample
cp -r "$doc/examples/ruv20" "$work"
chmod u+w "$work" "$work"/*
(cd "$work" && printf 'Y\n7\n' | "$root/bin/ruv2tep" >"$scratch/run.log" 2>&1) ||
  { cat "$scratch/run.log" >&2; fail "the installed converter failed on the sample"; }
[ -f "$work/TEPLEDGR.DBF" ] || fail "the sample conversion wrote no TEPLEDGR.DBF"
# The shipped diskette, read-only as installed (copied, so that an installed
# system's tree is left alone), onto a scratch hard disk.
diskette=$scratch/wyn55-diskette
cp -r "$doc/examples/wyn55-diskette" "$diskette"
[ "$(head -c 2 "$diskette/PKUNZIP.EXE")" = MZ ] || fail "the sample diskette's PKUNZIP.EXE is no MS-DOS program"
chmod -R a-w "$diskette"
mkdir "$scratch/hard-disk"
(cd "$diskette" && printf 'H\nY\n\nY\n' | DOS_DRIVE_A=$diskette DOS_DRIVE_C=$scratch/hard-disk \
  "$root/bin/wyn-installer" >"$scratch/install.log" 2>&1) ||
  { cat "$scratch/install.log" >&2; fail "the installed installer failed on the sample diskette"; }
[ -f "$scratch/hard-disk/CHURCH/WYN.EXE" ] || fail "the sample installation wrote no WYN.EXE"
echo "installed tree: all in place"
