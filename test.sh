#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build with all tests, then a clang
# AddressSanitizer + UndefinedBehaviorSanitizer build of the tests and fuzz targets, then each fuzz target
# briefly over its seeds.
#   ./test.sh           everything
#   ./test.sh --quick   the normal build and its tests only
set -euo pipefail
cd "$(dirname "$0")"

quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc)

scripts/setup

echo "== layers (no include points up) =="
scripts/check-layers

echo "== build (warnings are errors) =="
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
echo "== tests =="
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 600

[ "$quick" = 1 ] && exit 0

echo "== sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer, with fuzz targets) =="
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSALY_WERROR=ON \
  -DTESSALY_FUZZ=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
echo "== tests under sanitizers (tests labelled slow ran in the normal build only) =="
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize -j "$jobs" --output-on-failure --timeout 900 -LE slow

echo "== fuzz targets over their seeds =="
scripts/run-fuzzers build/sanitize/fuzz "${FUZZ_SECONDS:-10}"
