#!/usr/bin/env bash
# Batch throughput of zxpix-convert against the minimal floor program on N synthetic screens,
# and zxpix-convert's peak memory for 1,000 and 20,000 files.
#   bench/batch.sh [N] [ROUNDS]        (defaults 2000 and 5; builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-2000}
rounds=${2:-5}
scripts/build.sh build >/dev/null
convert=build/src/zxpix-convert
floor=build/bench/zxpix-floor
mk=build/tools/zxpix-mkscreens
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"
"$mk" synthetic "$n" "$work/in"

source bench/timing.sh

printf '%-10s %-8s %12s %12s %14s %10s\n' format jobs "zxpix f/s" "floor f/s" "zxpix/floor" "x -j 1"
for spec in "png -z 5|png 5" "jpg -q 50|jpg" "bmp|bmp"; do
  ours=${spec%%|*}
  theirs=${spec##*|}
  format=${ours%% *}
  for jobs in 1 default; do
    jobargs=()
    [ "$jobs" = default ] || jobargs=(-j "$jobs")
    ratios=() ours_rates=() floor_rates=()
    for ((r = 0; r < rounds; r++)); do
      rm -rf "$work/out" && mkdir "$work/out"
      # At 24 bits, as the floor writes.
      # shellcheck disable=SC2086
      t1=$(seconds "$convert" -f $ours -d 24 "${jobargs[@]}" --quiet -o "$work/out" -r "$work/in")
      rm -rf "$work/out" && mkdir "$work/out"
      # shellcheck disable=SC2086
      t2=$(seconds "$floor" $theirs "$work/in" "$work/out")
      ours_rates+=("$(awk -v n="$n" -v t="$t1" 'BEGIN {print n / t}')")
      floor_rates+=("$(awk -v n="$n" -v t="$t2" 'BEGIN {print n / t}')")
      ratios+=("$(awk -v a="$t2" -v b="$t1" 'BEGIN {print a / b}')")
    done
    rate=$(printf '%s\n' "${ours_rates[@]}" | median)
    [ "$jobs" = 1 ] && single=$rate
    printf '%-10s %-8s %12.0f %12.0f %14.3f %10.2f\n' "$format" "$jobs" "$rate" \
      "$(printf '%s\n' "${floor_rates[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
      "$(awk -v a="$rate" -v b="$single" 'BEGIN {print a / b}')"
  done
done

echo
for count in 1000 20000; do
  rm -rf "$work/mem" "$work/out" && mkdir -p "$work/mem" "$work/out"
  "$mk" synthetic "$count" "$work/mem"
  peak=$( { /usr/bin/time -v "$convert" -f png --quiet -o "$work/out" -r "$work/mem" >/dev/null; } 2>&1 |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')
  printf 'peak resident memory, %5d files: %6.1f MiB\n' "$count" "$(awk -v k="$peak" 'BEGIN {print k / 1024}')"
done
