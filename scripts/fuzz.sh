#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each from its seed corpus.
#   scripts/fuzz.sh [SECONDS]   (default 50 per fuzzer; the test command uses that; longer runs
#                                are welcome)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-50}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZXPIX_FUZZ=ON \
  -DZXPIX_TESTS=OFF -DZXPIX_BENCH=OFF -DZXPIX_GUI=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target render_fuzzer container_fuzzer snapshot_fuzzer \
  archive_fuzzer picture_fuzzer picture_bytes_fuzzer
corpus=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-corpus.XXXXXX")
trap 'rm -rf "$corpus"' EXIT
mkdir "$corpus/render" "$corpus/container" "$corpus/snapshot" "$corpus/archive" "$corpus/picture" \
  "$corpus/picture_bytes"
build-fuzz/tests/fuzz/render_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  "$corpus/render" tests/fuzz/corpus
# A container that expands past the memory limit is a finding, not a stall.
LSAN_OPTIONS=suppressions=tests/fuzz/lsan.supp build-fuzz/tests/fuzz/container_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -rss_limit_mb=2048 "$corpus/container" tests/fuzz/container_corpus
LSAN_OPTIONS=suppressions=tests/fuzz/lsan.supp build-fuzz/tests/fuzz/snapshot_fuzzer \
  -max_total_time="$seconds" -print_final_stats=1 "$corpus/snapshot" tests/fuzz/snapshot_corpus
# An entry may hold up to 64 MiB, so the archive fuzzer needs room for a few.
build-fuzz/tests/fuzz/archive_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -rss_limit_mb=2048 "$corpus/archive" tests/fuzz/archive_corpus
build-fuzz/tests/fuzz/picture_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  "$corpus/picture" tests/fuzz/picture_corpus
# The step that the loaders inside other programs take; inputs as large as a hi-res picture.
build-fuzz/tests/fuzz/picture_bytes_fuzzer -max_total_time="$seconds" -print_final_stats=1 \
  -max_len=30000 "$corpus/picture_bytes" tests/fuzz/picture_bytes_corpus
