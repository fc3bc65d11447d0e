#!/usr/bin/env bash
# Throughput of zxpix-convert over one zip of N screens, at -j 1 and on every processor, against
# a folder of the same screens as .scr files. Needs python3 to write the zip.
#   bench/archives.sh [N] [ROUNDS]     (defaults 2000 and 5; builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-2000}
rounds=${2:-5}
scripts/build.sh build >/dev/null
convert=build/src/zxpix-convert
mk=build/tools/zxpix-mkscreens
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-archives.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scr"
"$mk" synthetic "$n" "$work/scr"
python3 - "$work/scr" "$work/screens.zip" <<'PY'
import os, sys, zipfile
src, dst = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(dst, "w", zipfile.ZIP_DEFLATED) as z:
    for name in sorted(os.listdir(src)):
        z.write(os.path.join(src, name), "screens/" + name)
PY

source bench/timing.sh

printf '%-22s %12s\n' input "files/s"
for spec in "folder of .scr, -j 1|-j 1 -r $work/scr" "folder of .scr|-r $work/scr" \
  "zip, -j 1|-j 1 $work/screens.zip" "zip|$work/screens.zip"; do
  label=${spec%%|*}
  args=${spec##*|}
  rates=()
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    # shellcheck disable=SC2086
    t=$(seconds "$convert" -f png --quiet -o "$work/out" $args)
    rates+=("$(awk -v n="$n" -v t="$t" 'BEGIN {print n / t}')")
  done
  printf '%-22s %12.0f\n' "$label" "$(printf '%s\n' "${rates[@]}" | median)"
done
