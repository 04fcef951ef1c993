#!/bin/sh
# Installs the build into a scratch DESTDIR and checks the installed tree:
# every command, manual page, helper and the user unit where they belong;
# the unit's sandbox rated by systemd-analyze; the user's guide and the
# samples in the documents; --help and --version of each command; a
# conversion of the shipped sample by the installed converter in plain mode;
# a hard-disk installation from the shipped diskette, left read-only, whose
# MS-DOS PKUNZIP.EXE runs as the installed archive tool.
# Arguments: build dir, source dir, then "commands", names..., "helpers", names...
set -eu
build=$1 source=$2; shift 2
commands="" helpers="" list=""
for word in "$@"; do
  case $word in
    commands|helpers) list=$word ;;
    *) if [ "$list" = commands ]; then commands="$commands $word"; else helpers="$helpers $word"; fi ;;
  esac
done

dest=$(mktemp -d "${TMPDIR:-/tmp}/suite-install.XXXXXX")
trap 'chmod -R u+w "$dest"; rm -rf "$dest"' EXIT INT TERM
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
root=$dest/usr
fail() { echo "installed tree: $*" >&2; exit 1; }

for c in $commands; do
  [ -x "$root/bin/$c" ] || fail "bin/$c missing"
  [ -f "$root/share/man/man1/$c.1.gz" ] || fail "man page $c.1.gz missing"
  man -l "$root/share/man/man1/$c.1.gz" >/dev/null 2>&1 || fail "man page $c.1.gz does not open"
  out=$("$root/bin/$c" --help </dev/null) || fail "$c --help failed"
  [ -n "$out" ] || fail "$c --help printed nothing"
  version=$("$root/bin/$c" --version </dev/null) || fail "$c --version failed"
  [ "$version" = "$c (churchsuite) $(sed -n "s/^project(churchsuite VERSION \([0-9.]*\).*/\1/p" "$source/CMakeLists.txt")" ] || fail "$c --version printed: $version"
  if "$root/bin/$c" --no-such-option </dev/null >/dev/null 2>&1; then
    fail "$c accepted an unknown option"
  fi
done
for h in $helpers; do
  [ -x "$root/libexec/churchsuite/$h" ] || fail "libexec/churchsuite/$h missing"
done
case " $commands " in
  *" xbase-runtime "*)
    unit=$root/lib/systemd/user/xbase-runtime.service
    [ -f "$unit" ] || fail "user unit missing"
    grep -q "^ExecStart=/usr/bin/xbase-runtime " "$unit" || fail "the unit does not start /usr/bin/xbase-runtime"
    grep -q "^Type=notify$" "$unit" || fail "the unit does not wait for the run time's readiness"
    if command -v systemd-analyze >/dev/null 2>&1; then
      # Verified as installed, its program and manual page taken from the scratch tree.
      mkdir -m 700 "$dest/runtime-dir"
      sed "s|=/usr/bin/|=$root/bin/|" "$unit" >"$dest/xbase-runtime.service"
      MANPATH=$root/share/man XDG_RUNTIME_DIR=$dest/runtime-dir \
        systemd-analyze verify --user "$dest/xbase-runtime.service" || fail "systemd-analyze verify refused the unit"
      # An exposure of 2.0 at most (systemd's scale: 0 safe, 10 unsafe).
      XDG_RUNTIME_DIR=$dest/runtime-dir systemd-analyze security --user --offline=true \
        --threshold=20 "$dest/xbase-runtime.service" >"$dest/security.log" 2>&1 ||
        { cat "$dest/security.log" >&2; fail "the unit's sandbox is rated too weak"; }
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

# The shipped sample's conversion, unattended, as the guide says.
work=$dest/sample
cp -r "$doc/examples/ruv20" "$work"
chmod u+w "$work"/*
(cd "$work" && printf 'Y\n7\n' | "$root/bin/ruv2tep" >"$dest/run.log" 2>&1) ||
  { cat "$dest/run.log" >&2; fail "the installed converter failed on the sample"; }
[ -f "$work/TEPLEDGR.DBF" ] || fail "the sample conversion wrote no TEPLEDGR.DBF"
# The shipped diskette, read-only as installed, onto a scratch hard disk.
diskette=$doc/examples/wyn55-diskette
[ "$(head -c 2 "$diskette/PKUNZIP.EXE")" = MZ ] || fail "the sample diskette's PKUNZIP.EXE is no MS-DOS program"
chmod -R a-w "$diskette"
mkdir "$dest/hard-disk"
(cd "$diskette" && printf 'H\nY\n\nY\n' | DOS_DRIVE_A=$diskette DOS_DRIVE_C=$dest/hard-disk \
  "$root/bin/wyn-installer" >"$dest/install.log" 2>&1) ||
  { cat "$dest/install.log" >&2; fail "the installed installer failed on the sample diskette"; }
chmod -R u+w "$diskette"
[ -f "$dest/hard-disk/CHURCH/WYN.EXE" ] || fail "the sample installation wrote no WYN.EXE"
echo "installed tree: all in place"
