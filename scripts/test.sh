#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the Release build (with the soak
# run), the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded
# fuzzing run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

echo "== Release build"
scripts/build.sh build
(cd build && ctest --output-on-failure -j "$jobs")

echo "== Sanitizer build"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZXPIX_SANITIZE=ON -DZXPIX_BENCH=OFF
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$jobs" -LE soak)

echo "== Fuzzing (bounded)"
scripts/fuzz.sh 50
