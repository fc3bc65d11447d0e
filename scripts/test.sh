#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: a bounded fuzzing run, the suite
# under AddressSanitizer and UndefinedBehaviorSanitizer, and the Release suite with the soak run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

echo "== Release build"
scripts/build.sh build -DZXPIX_TESTS=ON -DZXPIX_BENCH=ON
echo "== Sanitizer build"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZXPIX_SANITIZE=ON -DZXPIX_TESTS=ON -DZXPIX_BENCH=OFF

echo "== Fuzzing (bounded)"
scripts/fuzz.sh 50

echo "== Tests under the sanitizers"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j "$jobs" -LE soak)

echo "== Tests of the Release build, with the soak run"
(cd build && ctest --output-on-failure -j "$jobs")
