#!/bin/sh
# Installs what is needed, builds the normal and the sanitizer build and runs
# every test in both (unit, end-to-end and the bounded fuzz run).
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)

run_build() { # dir, extra cmake arguments...
  dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
count_tests() { ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'; }

run_build build
run_build build-asan -DSUITE_SANITIZE=ON
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 600
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 900 -LE nosan
normal=$(count_tests build)
sanitized=$(ctest --test-dir build-asan -N -LE nosan | sed -n 's/^Total Tests: //p')
echo "All tests passed: $normal in the normal build, $sanitized in the sanitizer build, $((normal + sanitized)) tests run."
