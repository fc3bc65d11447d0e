#!/usr/bin/env bash
# Throughput of zxpix-convert over a folder of tapes (.tap, each a header block and a screen
# block) against the same screens as plain .scr files.
#   bench/tapes.sh [N] [ROUNDS]        (defaults 2000 and 5; builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-2000}
rounds=${2:-5}
scripts/build.sh build >/dev/null
convert=build/src/zxpix-convert
mk=build/tools/zxpix-mkscreens
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-tapes.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scr" "$work/tap"
"$mk" synthetic "$n" "$work/scr"
# Header block: length 19, flag 0, CODE "screen    " of 6912 bytes at 16384; the checksums are
# not read, so they are left 0. Screen block: length 6914, flag 0xFF, the screen, checksum.
header='\x13\x00\x00\x03screen    \x00\x1b\x00\x40\x00\x80\x00'
for f in "$work"/scr/*.scr; do
  name=$(basename "$f" .scr)
  { printf "$header"; printf '\x02\x1b\xff'; cat "$f"; printf '\x00'; } >"$work/tap/$name.tap"
done

source bench/timing.sh

printf '%-6s %12s\n' input "files/s"
for kind in scr tap; do
  rates=()
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    t=$(seconds "$convert" -f png --quiet -o "$work/out" -r "$work/$kind")
    rates+=("$(awk -v n="$n" -v t="$t" 'BEGIN {print n / t}')")
  done
  printf '%-6s %12.0f\n' "$kind" "$(printf '%s\n' "${rates[@]}" | median)"
done
