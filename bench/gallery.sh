#!/usr/bin/env bash
# The gallery of a run of N synthetic screens: the run's time with and without --gallery (the
# page's share), the page's size, and the page opened and scrolled in headless Chromium
# (bench/gallery_open.py, with its bounds).
#   bench/gallery.sh [N] [ROUNDS]        (defaults 100000 and 4; builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-100000}
rounds=${2:-4}
scripts/build.sh build >/dev/null
convert=build/src/zxpix-convert
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-gallery.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
build/tools/zxpix-mkscreens synthetic "$n" "$work/in" >/dev/null

source bench/timing.sh

# Wall and processor seconds (user and system, all threads): on a busy machine the second tells
# the page's cost where the first cannot.
timed() {
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
  awk '{print $1, $2 + $3}' "$work/time"
}
plain=() gallery=()
# In turns, each first as often: a run just after another pays for its files' writeback.
for ((r = 0; r < rounds; r++)); do
  for which in $( ((r % 2)) && echo "gallery plain" || echo "plain gallery"); do
    rm -rf "$work/out"
    sync
    if [ "$which" = plain ]; then
      plain+=("$(timed "$convert" --quiet -r -o "$work/out" "$work/in")")
    else
      rm -rf "$work/site"
      gallery+=("$(timed "$convert" --quiet -r -o "$work/out" --gallery "$work/site" "$work/in")")
    fi
  done
done
p=$(printf '%s\n' "${plain[@]}" | cut -d' ' -f1 | median)
g=$(printf '%s\n' "${gallery[@]}" | cut -d' ' -f1 | median)
pc=$(printf '%s\n' "${plain[@]}" | cut -d' ' -f2 | median)
gc=$(printf '%s\n' "${gallery[@]}" | cut -d' ' -f2 | median)
printf '%d screens: run %.2f s (%.1f s of processor), with --gallery %.2f s (%.1f s); ' \
  "$n" "$p" "$pc" "$g" "$gc"
printf 'the page %.1f%% of the run by processor time; ' \
  "$(awk -v a="$pc" -v b="$gc" 'BEGIN {print 100 * (b - a) / a}')"
printf 'data.js %s bytes, the page %s bytes in all\n' "$(stat -c %s "$work/site/data.js")" \
  "$(du -cb "$work/site"/* | tail -1 | cut -f1)"
/usr/bin/python3 bench/gallery_open.py "$work/site/index.html"
