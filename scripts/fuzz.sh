#!/usr/bin/env bash
# Builds the fuzzer with clang and runs it from the seed corpus.
#   scripts/fuzz.sh [SECONDS]   (default 50; the test command uses that; longer runs are welcome)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-50}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZXPIX_FUZZ=ON \
  -DZXPIX_TESTS=OFF -DZXPIX_BENCH=OFF -DZXPIX_GUI=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target render_fuzzer
corpus=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
build-fuzz/tests/fuzz/render_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  "$corpus" tests/fuzz/corpus
