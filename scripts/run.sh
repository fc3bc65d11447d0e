#!/usr/bin/env bash
# Installs what is missing, builds in Release and converts the bundled sample screens.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh build
out=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-samples.XXXXXX")
build/src/zxpix-convert -f bmp -o "$out" samples/*.scr
echo "The sample screens were converted into $out"
