#!/usr/bin/env bash
# Throughput of zxpix-convert at -j 1 to PNG for each picture format, N files of random bytes
# of the format's size each, against plain screens. Needs python3 to write the files.
#   bench/formats.sh [N] [ROUNDS]      (defaults 500 and 3; builds into build/ first)
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-500}
rounds=${2:-3}
scripts/build.sh build >/dev/null
convert=build/src/zxpix-convert
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT
formats="scr:6912 ulaplus.scr:6976 hicolour.scr:12288 hires.scr:12289 hrg:24578 img:13824
mg1:19456 mg2:18688 mg4:15616 mg8:14080 ifl:9216 mc4:7680 mlt:12288 mc:12288 bsc:11136
bmc4:11904 atr:768 3:18432 ch\$:6919 rgb:18432 hicolour-ulaplus.scr:12352 hlr:1628
stl:3072 nxi:49664 sl2:49152 slr:12288 rad:6160"
python3 - "$work" "$n" $formats <<'PY'
import os, random, sys
work, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(1)
for spec in sys.argv[3:]:
    ext, size = spec.rsplit(":", 1)
    size = int(size)
    folder = os.path.join(work, ext.replace("$", "S"))
    os.makedirs(folder)
    for i in range(n):
        data = bytearray(rng.getrandbits(8) for _ in range(size))
        if ext.startswith("mg"):  # header: MGH, version, mode = cell height
            data[0:5] = b"MGH\x01" + bytes([int(ext[2])])
        if ext == "ch$":  # chr$, 32 x 24 cells of 9 bytes
            data[0:7] = b"chr$\x20\x18\x09"
        name = ext.split(".")[-1] if "." not in ext else ext
        with open(os.path.join(folder, "%05d.%s" % (i, name)), "wb") as f:
            f.write(data)
PY

source bench/timing.sh

printf '%-14s %10s %10s\n' format "files/s" "x screens"
base=
for spec in $formats; do
  ext=${spec%%:*}
  folder=$work/${ext//\$/S}
  rates=()
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    t=$(seconds "$convert" -j 1 -f png --quiet -o "$work/out" -r "$folder")
    rates+=("$(awk -v n="$n" -v t="$t" 'BEGIN {print n / t}')")
  done
  rate=$(printf '%s\n' "${rates[@]}" | median)
  [ -n "$base" ] || base=$rate
  printf '%-14s %10.0f %10.2f\n' "$ext" "$rate" "$(awk -v a="$rate" -v b="$base" 'BEGIN {print a / b}')"
done
