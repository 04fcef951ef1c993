#!/bin/sh
# Installs the build into a scratch DESTDIR and checks the installed tree:
# every command, manual page, helper and the user unit where they belong;
# --help and --version of each command; a conversion of the sample data
# by the installed converter in plain mode.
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
trap 'rm -rf "$dest"' EXIT INT TERM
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
  [ "$version" = "$c $(sed -n "s/^project(churchsuite VERSION \([0-9.]*\).*/\1/p" "$source/CMakeLists.txt")" ] || fail "$c --version printed: $version"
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
    if command -v systemd-analyze >/dev/null 2>&1; then
      # Verified as installed, its program and manual page taken from the scratch tree.
      mkdir -m 700 "$dest/runtime-dir"
      sed "s|=/usr/bin/|=$root/bin/|" "$unit" >"$dest/xbase-runtime.service"
      MANPATH=$root/share/man XDG_RUNTIME_DIR=$dest/runtime-dir \
        systemd-analyze verify --user "$dest/xbase-runtime.service" || fail "systemd-analyze verify refused the unit"
    fi ;;
esac
[ -f "$root/share/doc/churchsuite/copyright" ] || fail "copyright missing"

# The sample conversion, unattended.
work=$dest/sample
mkdir "$work"
PYTHONPATH="$source/convert/sample" /usr/bin/python3 "$source/convert/sample/make_sample.py" "$work" >/dev/null
(cd "$work" && printf 'Y\n7\n' | "$root/bin/ruv2tep" >"$dest/run.log" 2>&1) ||
  { cat "$dest/run.log" >&2; fail "the installed converter failed on the sample"; }
[ -f "$work/TEPLEDGR.DBF" ] || fail "the sample conversion wrote no TEPLEDGR.DBF"
echo "installed tree: all in place"
