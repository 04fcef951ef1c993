#!/bin/sh
# Builds the installer and the archive tool, makes a sample WYN 5.5 product
# diskette (write-protected, its PKUNZIP.EXE an MS-DOS program, which the
# installer runs as our archive tool) and starts the installer in this
# terminal, with A: mapped to the diskette, B: to a scratch "floppy" and C:
# to a scratch hard disk. Answer H (then Y and Enter for C:\CHURCH, and Y to
# create it) or F.
# With --image the diskette is an image file (A:) and the floppies a
# numbered set of images (B:, floppy-1.IMG ...), as when installing from an
# image of the original diskette; the installer starts on A: (DOS_START).
# Uses the build in build/ (made when missing), or BUILD_DIR.
set -eu
image=no
[ "${1:-}" != "--image" ] || image=yes
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

. "$root/scripts/quietly.sh"
"$root/scripts/setup.sh"
say "Building the installer and the archive tool in $build (a minute or two the first time, a few seconds after that)..."
if [ ! -f "$build/CMakeCache.txt" ]; then
  quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
quietly cmake --build "$build" --target installer pkunzip

work=$(mktemp -d "${TMPDIR:-/tmp}/wyn-sample.XXXXXX")
if [ "$image" = yes ]; then
  mkdir "$work/C"
  "$root/install/sample/make_diskette.sh" --read-only --image "$work/WYN55.IMG"
  echo "Sample diskette image (A:) $work/WYN55.IMG:"
  MTOOLS_SKIP_CHECK=1 mdir -i "$work/WYN55.IMG" ::
else
  mkdir "$work/A" "$work/B" "$work/C"
  "$root/install/sample/make_diskette.sh" --read-only "$work/A"
  echo "Sample diskette (A:) in $work/A:"
  (cd "$work/A" && ls)
fi
printf 'Press Enter to start the installer there...'
read -r _ || true

status=0
if [ "$image" = yes ]; then
  (DOS_DRIVE_A="$work/WYN55.IMG" DOS_DRIVE_B="$work/floppy-%n.IMG" DOS_DRIVE_C="$work/C" \
    DOS_START='A:\' "$build/bin/installer") || status=$?
else
  (cd "$work/A" && DOS_DRIVE_A="$work/A" DOS_DRIVE_B="$work/B" DOS_DRIVE_C="$work/C" \
    "$build/bin/installer") || status=$?
fi
# The installer's last screen stays until Enter: the list below would
# scroll it away.
printf 'Press Enter for what it wrote...'
read -r _ || true
echo
say "The installer ended with exit code $status. What it wrote:"
(cd "$work" && find . -path ./A -prune -o -path "./B/*" -type f -print -o -path "./C/*" -type f -print | sed 's|^\./||' | sort)
for floppy in "$work"/floppy-*.IMG; do
  [ -f "$floppy" ] || continue
  listed=$(MTOOLS_SKIP_CHECK=1 mdir -b -i "$floppy" :: 2>/dev/null || true)
  [ -n "$listed" ] || continue # a blank diskette made when B: was first read
  echo "$(basename "$floppy"):"
  printf '%s\n' "$listed"
done
if [ "$image" = yes ]; then
  say "The images and the hard disk (C) stay in $work (WYN55.IMG is write-protected: chmod u+w $work/WYN55.IMG before removing it)."
else
  say "The drives stay in $work (A, B and C; A is write-protected: chmod -R u+w $work/A before removing it)."
fi
say "WYN 5.5 itself is an MS-DOS program: run it in a DOS emulator with $work/C as drive C: (the README says how)."
exit "$status"
