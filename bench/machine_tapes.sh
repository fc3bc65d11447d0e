#!/usr/bin/env bash
# A folder of tapes converted one at a time both ways: the share of tapes that give a screen and
# the time per tape (median and slowest) reading the blocks and loading in the machine.
#   bench/machine_tapes.sh DIR          (builds into build/ first)
set -euo pipefail
dir=${1:?a folder of .tap/.tzx/.pzx/.csw tapes}
cd "$(dirname "$0")/.."
scripts/build.sh build >/dev/null
convert=$PWD/build/src/zxpix-convert
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-machine.XXXXXX")
trap 'rm -rf "$work"' EXIT
for way in blocks machine; do
  : >"$work/$way.times"
  found=0
  total=0
  for tape in "$dir"/*.tap "$dir"/*.tzx "$dir"/*.pzx "$dir"/*.csw; do
    [ -f "$tape" ] || continue
    rm -rf "$work/out" && mkdir "$work/out"
    start=$(date +%s%N)
    "$convert" --quiet --tape-screens "$way" -o "$work/out" "$tape" 2>/dev/null || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000000)) >>"$work/$way.times"
    total=$((total + 1))
    [ -n "$(ls -A "$work/out")" ] && found=$((found + 1))
  done
  sort -n "$work/$way.times" >"$work/sorted"
  median=$(awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}' "$work/sorted")
  slowest=$(tail -1 "$work/sorted")
  printf '%-8s %d of %d tapes give a screen; ms per tape: median %s, slowest %s\n' \
    "$way" "$found" "$total" "$median" "$slowest"
done
