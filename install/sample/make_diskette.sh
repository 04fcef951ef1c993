#!/bin/sh
# Makes a sample WYN 5.5 product diskette in a directory: the archive
# WYN.ZIP (made with zip from a few sample product files), the list files
# FLOPPY and UTILITY that name the files of the overlay and the utility
# diskette, the one-line file WYN.X01, and our archive tool as PKUNZIP.EXE.
# Usage: make_diskette.sh DIRECTORY PATH-OF-BUILT-PKUNZIP
set -eu
[ $# -eq 2 ] || { echo "usage: $0 DIRECTORY PKUNZIP" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
files=$(mktemp -d "${TMPDIR:-/tmp}/wyn-files.XXXXXX")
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
cp "$2" "$dir/PKUNZIP.EXE"
