#!/bin/sh
# Installs what is needed, builds the normal, the Release and the sanitizer
# build with warnings as errors, and runs every test in each (unit,
# end-to-end and the bounded fuzz runs; the Release build leaves the fuzz
# runs to the normal one), then builds the Debian package twice as Debian
# builds it and checks it (packaging/tests/debian_package.sh: the two builds
# compared byte for byte, lintian, hardening-check, the installed tree). The last line counts the tests that ran, skipped
# ones not included. CMAKE_BUILD_PARALLEL_LEVEL sets the number of jobs of
# the builds and of the tests (default: every processor).
set -eu
cd "$(dirname "$0")/.."
. scripts/quietly.sh
scripts/setup.sh
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

run_build() { # dir, build type, extra cmake arguments...
  dir=$1; type=$2; shift 2
  echo "Building $dir: $type $*"
  quietly cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DSUITE_WERROR=ON \
    -DBUILD_TESTING=ON "$@"
  quietly cmake --build "$dir" -j "$jobs"
}

# Runs one build's tests, showing their output; fails when one fails.
# Leaves the number of tests that ran in $ran.
run_tests() { # dir, timeout, extra ctest arguments...
  dir=$1; timeout=$2; shift 2
  log="$logs/$(basename "$dir").log"
  { status=0; ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout "$timeout" "$@" \
      || status=$?; echo "$status" >"$log.rc"; } | tee "$log"
  if [ "$(cat "$log.rc")" != 0 ]; then
    echo "Tests failed in $dir." >&2
    exit 1
  fi
  total=$(sed -n 's/.*tests failed out of \([0-9][0-9]*\)$/\1/p' "$log")
  skipped=$(grep -c '^[[:space:]]*[0-9][0-9]* - .* (Skipped)$' "$log" || true)
  ran=$((total - skipped))
}

run_build build RelWithDebInfo
run_build build-release Release
run_build build-asan RelWithDebInfo -DSUITE_SANITIZE=ON
run_tests build 600
normal=$ran
run_tests build-release 600 -E '_fuzz(_build)?$'
release=$ran
packaging/tests/debian_package.sh
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_tests build-asan 900 -LE nosan
sanitized=$ran
echo "All tests passed: $normal in the normal build, $release in the Release build," \
  "$sanitized in the sanitizer build, $((normal + release + sanitized)) tests run."
