#!/usr/bin/env bash
# Throughput and output size of zxpix-convert at -j 1 to PNG for each picture format, at
# --depth auto (the default) and at -d 24, and of RECOIL's recoil2png over the same files when
# it can be had. Per format, N files of random bytes of the format's size; then screens that
# look drawn (zxpix-mkscreens scenes: flat areas, text, dither) and pictures of other formats
# made from them, as random bytes compress far worse than real pictures.
#   bench/formats.sh [N] [ROUNDS]      (defaults 500 and 3; builds the two programs in build/)
# recoil2png is taken from $RECOIL2PNG, or built into a temporary folder by the script
# $RECOIL_BUILD (default ../shared/peers/recoil/build.sh beside the project) when that exists;
# it is never part of zxpix. Needs python3 to write the files and GNU time.
# Columns: files/s by wall clock and by CPU time (user + system), total bytes written, and
# zxpix's figures over recoil2png's.
set -euo pipefail
cd "$(dirname "$0")/.."
n=${1:-500}
rounds=${2:-3}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target zxpix-convert zxpix-mkscreens >/dev/null
convert=build/src/zxpix-convert
mkscreens=build/tools/zxpix-mkscreens
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-formats.XXXXXX")
trap 'rm -rf "$work"' EXIT

recoil=${RECOIL2PNG:-}
build_script=${RECOIL_BUILD:-../shared/peers/recoil/build.sh}
if [ -z "$recoil" ] && [ -f "$build_script" ]; then
  if bash "$build_script" "$work/recoil" >/dev/null 2>&1; then
    recoil=$work/recoil/recoil2png
  else
    echo "note: $build_script failed; recoil2png left out" >&2
  fi
fi

formats="scr:6912 ulaplus.scr:6976 hicolour.scr:12288 hires.scr:12289 hrg:24578 img:13824
mg1:19456 mg2:18688 mg4:15616 mg8:14080 ifl:9216 mc4:7680 mlt:12288 mc:12288 bsc:11136
bmc4:11904 atr:768 3:18432 ch\$:6919 rgb:18432 hicolour-ulaplus.scr:12352 hlr:1628
stl:3072 nxi:49664 sl2:49152 slr:12288 rad:6160
sca:20753 s81:768 s80:793 c:1200
wide.sl2:82432 hires.sl2:81936 ss3:24617 ss4:24617 ssx:6928 sxg:64528 grf:30848 bsp:13894
border.bsp:14888"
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
        if ext == "sca":  # version 1, 256 x 192, 3 frames, type 0, delays at 14
            data[0:14] = b"SCA\x01\x00\x01\xc0\x00\x00\x03\x00\x00\x0e\x00"
        if ext == "c":  # a text screen: characters and graphics, INK and PAPER now and then
            data = bytearray()
            while len(data) < size:
                data += bytes([16, rng.randrange(8), 17, rng.randrange(8)])
                data += bytes(rng.randrange(32, 144) for _ in range(rng.randrange(1, 30)))
            data = data[:size]
        if ext == "sxg":  # 320x200 in 256 colours, the palette at 16, the pixels at 528
            # (each offset counted from the end of its own field)
            data[0:16] = b"\x7fSXG\x02\x00\x00\x02" + bytes([64, 1, 200, 0, 2, 0, 0, 2])
        if ext == "grf":  # 512x240, a palette
            data[0:10] = bytes([0, 2, 240, 0, 4, 1, 128, 0, 1, 19])
        if ext.endswith("bsp"):  # two screens; with border data, runs to each span's end
            bordered = ext == "border.bsp"
            data[0:4] = b"bsp" + bytes([0xC0 if bordered else 0x80])
            if bordered:
                data[70:72] = (72 + 13824 + 496).to_bytes(2, "little")
                data[72 + 13824:] = bytes(b & 7 for b in data[72 + 13824:])
        name = ext.split(".")[-1] if "." not in ext else ext
        with open(os.path.join(folder, "%05d.%s" % (i, name)), "wb") as f:
            f.write(data)
PY

# Drawn screens, and from them: ULAplus (a screen and 64 palette bytes, GGGRRRBB), Timex
# hi-colour (the pixels, then an attribute per pixel byte at the same offset), Timex hi-res
# (two pixel halves and the mode byte) and gigascreen (two screens).
mkdir "$work/scenes"
"$mkscreens" scenes "$n" "$work/scenes"
python3 - "$work" <<'PY'
import glob, os, random, sys
work = sys.argv[1]
rng = random.Random(2)
scenes = sorted(glob.glob(os.path.join(work, "scenes", "*.scr")))
screens = [open(p, "rb").read() for p in scenes]
for kind in ("scenes-ulaplus", "scenes-hicolour", "scenes-hires", "scenes-img"):
    os.makedirs(os.path.join(work, kind))
for i, s in enumerate(screens):
    other = screens[(i + 1) % len(screens)]
    pixels, attrs = s[:6144], s[6144:]
    palette = bytes(rng.getrandbits(8) for _ in range(64))
    hicolour = bytearray(6144)
    for offset in range(6144):  # the cell row of pixel byte `offset` in the screen's layout
        y = ((offset >> 11) << 6) | ((offset >> 5) & 7) << 3 | ((offset >> 8) & 7)
        hicolour[offset] = attrs[(y // 8) * 32 + (offset & 31)]
    files = {
        "scenes-ulaplus/%05d.scr": s + palette,
        "scenes-hicolour/%05d.scr": pixels + bytes(hicolour),
        "scenes-hires/%05d.scr": pixels + other[:6144] + b"\x06",
        "scenes-img/%05d.img": s + other,
    }
    for pattern, data in files.items():
        with open(os.path.join(work, pattern % i), "wb") as f:
            f.write(data)
PY

source bench/timing.sh

# Runs a command; prints its wall and CPU seconds.
clock() {
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" >/dev/null 2>&1 || true
  awk '{print $1, $2 + $3}' "$work/time"
}

# Median files/s by wall clock and by CPU time over the rounds, then the bytes written into
# $work/out, for a command that writes there.
measure() {
  local walls=() cpus=() t
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    t=$(clock "$@")
    walls+=("$(awk -v n="$count" -v t="${t% *}" 'BEGIN {print n / t}')")
    cpus+=("$(awk -v n="$count" -v t="${t#* }" 'BEGIN {print (t > 0 ? n / t : 0)}')")
  done
  echo "$(printf '%s\n' "${walls[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median)" \
    "$(du -sb --apparent-size "$work/out" | cut -f1)"
}

printf '%-16s %8s %8s %10s  %8s %8s %10s' format auto/s cpu/s bytes 24/s cpu/s bytes
[ -n "$recoil" ] && printf '  %8s %8s %10s  %6s %6s %6s' recoil/s cpu/s bytes wall cpu size
printf '\n'
folders=()
for spec in $formats; do folders+=("${spec%%:*}"); done
folders+=(scenes scenes-ulaplus scenes-hicolour scenes-hires scenes-img)
for ext in "${folders[@]}"; do
  folder=$work/${ext//\$/S}
  count=$(find "$folder" -type f | wc -l)
  read -r auto_wall auto_cpu auto_bytes < <(measure "$convert" -j 1 -f png --quiet -o "$work/out" -r "$folder")
  read -r full_wall full_cpu full_bytes < <(measure "$convert" -j 1 -f png -d 24 --quiet -o "$work/out" -r "$folder")
  printf '%-16s %8.0f %8.0f %10d  %8.0f %8.0f %10d' "$ext" "$auto_wall" "$auto_cpu" "$auto_bytes" \
    "$full_wall" "$full_cpu" "$full_bytes"
  if [ -n "$recoil" ]; then
    args=()
    for f in "$folder"/*; do args+=(-o "$work/out/$(basename "$f").png" "$f"); done
    read -r rec_wall rec_cpu rec_bytes < <(measure "$recoil" "${args[@]}")
    if [ "$(find "$work/out" -type f | wc -l)" -ne "$count" ]; then
      printf '  %s\n' "recoil2png does not read them all"
      continue
    fi
    printf '  %8.0f %8.0f %10d  %6.2f %6.2f %6.2f' "$rec_wall" "$rec_cpu" "$rec_bytes" \
      "$(awk -v a="$auto_wall" -v b="$rec_wall" 'BEGIN {print a / b}')" \
      "$(awk -v a="$auto_cpu" -v b="$rec_cpu" 'BEGIN {print (b > 0 ? a / b : 0)}')" \
      "$(awk -v a="$auto_bytes" -v b="$rec_bytes" 'BEGIN {print (b > 0 ? a / b : 0)}')"
  fi
  printf '\n'
done
