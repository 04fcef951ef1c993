#!/bin/sh
# Makes the sample RUV 2.0 data set of a small church in a scratch
# directory and runs the converter there, in this terminal. Answer Y, then
# the month the fiscal year begins in (the sample's year begins in July: 7).
# Uses the build in build/ (made when missing), or BUILD_DIR.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
python=/usr/bin/python3

. "$root/scripts/quietly.sh"
"$root/scripts/setup.sh"
say "Building the converter in $build (a minute or two the first time, a few seconds after that)..."
if [ ! -f "$build/CMakeCache.txt" ]; then
  quietly cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
quietly cmake --build "$build" --target ruv2tep

work=$(mktemp -d "${TMPDIR:-/tmp}/ruv-sample.XXXXXX")
PYTHONPATH="$root/convert/sample" "$python" "$root/convert/sample/make_sample.py" "$work"
echo "Sample RUV 2.0 data in $work:"
(cd "$work" && ls)
printf 'Press Enter to start the converter there...'
read -r _ || true

status=0
(cd "$work" && "$build/bin/ruv2tep") || status=$?
converted=$(cd "$work" && ls TEP*.DBF 2>/dev/null || true)
if [ "$status" -ne 0 ]; then
  say "ruv2tep failed with exit code $status (the README's table of exit codes says why)."
  if [ -z "$converted" ]; then
    say "Nothing was converted; the sample data stays as it was in $work."
  else
    say "The conversion did not finish; what it wrote stays in $work."
  fi
  exit "$status"
fi
if [ -z "$converted" ]; then
  say "ruv2tep ended without converting (the answer was not Y); the sample data stays in $work."
  exit 0
fi
printf 'ruv2tep converted the sample. Press Enter for a summary of the new tables...'
read -r _ || true
echo
PYTHONPATH="$root/convert/sample" "$python" "$root/convert/sample/show_result.py" "$work"
say "The converted data stays in $work. TEP 2.5 itself is an MS-DOS program: run it in a DOS emulator with that folder as drive C: (the README says how)."
