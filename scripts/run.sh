#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the zxpix window. Without a display it
# converts the bundled sample screens from the command line instead.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
# Only the programs: the tests and benchmarks need the packages of the test command.
scripts/build.sh build -DZXPIX_TESTS=OFF -DZXPIX_BENCH=OFF
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/src/ui/zxpix
fi
echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): converting the sample screens with zxpix-convert instead of opening the window."
out=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-samples.XXXXXX")
build/src/zxpix-convert -o "$out" samples/*.scr
echo "The sample screens were converted into $out"
