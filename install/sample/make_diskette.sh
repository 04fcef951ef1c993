#!/bin/sh
# Makes a sample WYN 5.5 product diskette in a directory: the archive
# WYN.ZIP (made with zip from a few sample product files), the list files
# FLOPPY and UTILITY that name the files of the overlay and the utility
# diskette, the one-line file WYN.X01, and PKUNZIP.EXE, which begins as an
# MS-DOS program does (a small program of our own making that only prints
# a line under DOS): the installer's program execution runs our archive
# tool in its place, as it does for the PKUNZIP.EXE of a real diskette.
# With --read-only the diskette is write-protected when made, as a real one
# or an image may be. With --image the diskette is an image of a 1.44 MB
# diskette (a new file, made with mkfs.fat and filled with mcopy), as one
# copied off the original diskette with dd would be.
# Usage: make_diskette.sh [--read-only] [--image] DIRECTORY-OR-IMAGE
set -eu
read_only=no
image=no
while [ $# -gt 0 ]; do
  case "$1" in
    --read-only) read_only=yes; shift ;;
    --image) image=yes; shift ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--read-only] [--image] DIRECTORY-OR-IMAGE" >&2; exit 2; }
files=$(mktemp -d "${TMPDIR:-/tmp}/wyn-files.XXXXXX")
if [ "$image" = yes ]; then
  [ ! -e "$1" ] || { echo "$0: $1 exists; an image is made as a new file" >&2; exit 2; }
  mkdir "$files/diskette"
  dir="$files/diskette"
  target="$1"
else
  mkdir -p "$1"
  dir=$(cd "$1" && pwd)
  chmod -R u+w "$dir"
fi
trap 'rm -rf "$files"' EXIT INT TERM

product() { # name, what it stands for
  printf 'WYN 5.5 sample product file %s: %s.\r\n' "$1" "$2" >"$files/$1"
}
product WYN.EXE "the program"
product WYN.OVR "the overlay"
product WYN.MNU "the menus"
product WYN.CLR "the colours"
product WYNUTIL.EXE "the utilities"
product WYN.DOC "the manual"
product DEFAULT.HLP "the stewardship template"
# With SOURCE_DATE_EPOCH the archive is the same every time (the package ships it).
[ -z "${SOURCE_DATE_EPOCH:-}" ] || touch -d "@$SOURCE_DATE_EPOCH" "$files"/*
rm -f "$dir/WYN.ZIP"
(cd "$files" && zip -q -X -9 "$dir/WYN.ZIP" WYN.EXE WYN.OVR WYN.MNU WYN.CLR WYNUTIL.EXE \
  WYN.DOC DEFAULT.HLP)

printf 'WYN.OVR\r\nWYN.MNU\r\nWYN.CLR\r\n' >"$dir/FLOPPY"
printf 'WYNUTIL.EXE\r\nWYN.DOC\r\nDEFAULT.HLP\r\n' >"$dir/UTILITY"
printf 'WYN 5.5 licensed to: Sample Community Church\r\n' >"$dir/WYN.X01"

# An MS-DOS program: a 32-byte EXE header, then code that points DS at its
# own segment, prints the line with function 09h and ends with code 1.
python3 - "$dir/PKUNZIP.EXE" <<'PY'
import struct, sys
code = bytes([0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21])
line = b"Sample stand-in: the installer runs the suite's own archive tool.\r\n$"
body = code + line
size = 32 + len(body)
header = struct.pack("<2s13H", b"MZ", size % 512, (size + 511) // 512, 0, 2, 0, 0xFFFF,
                     0, 0x100, 0, 0, 0, 0x1C, 0) + b"\0" * 6
with open(sys.argv[1], "wb") as out:
    out.write(header + body)
PY
if [ "$image" = yes ]; then
  # The DOS tools of dosfstools and mtools; mkfs.fat lives in sbin.
  PATH="$PATH:/usr/sbin:/sbin"
  mkfs.fat -C -F 12 -n WYN55 "$target" 1440 >/dev/null
  mcopy -i "$target" "$dir"/* ::
  [ "$read_only" = no ] || chmod a-w "$target"
elif [ "$read_only" = yes ]; then
  chmod a-w "$dir"/* "$dir"
fi
