#!/usr/bin/env bash
# A record of everything a build writes, to hold a change of structure to: zxpix-convert over a
# table of options and routes, on inputs made from a seed (zxpix-mkscreens and zxpix-mkinputs:
# every picture format, screens, tapes, snapshots, disks, archives, a folder tree).
#   tools/outputs.sh record BUILD_DIR OUT.tsv [SEED]   (SEED default 1)
#   tools/outputs.sh compare A.tsv B.tsv
# A record has one line per output: case, path in the case's output folder, sha256; and per
# run the exit status and the sha256 of stdout and of stderr (messages are outputs too), as
# paths ":status", ":stdout", ":stderr". Runs are at -j 1, in a fixed locale and time zone,
# with relative paths, so the record holds no time, no absolute path and no order of threads.
# compare prints the lines that differ or are missing and exits 1, or "N outputs, all
# identical".
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=offscreen

usage() {
  echo "usage: $0 record BUILD_DIR OUT.tsv [SEED] | compare A.tsv B.tsv" >&2
  exit 2
}

compare() {
  python3 - "$1" "$2" <<'PY'
import sys
def load(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            case, name, value = line.rstrip("\n").split("\t", 2)
            rows[(case, name)] = value
    return rows
a, b = load(sys.argv[1]), load(sys.argv[2])
bad = 0
for key in sorted(a.keys() | b.keys()):
    x, y = a.get(key), b.get(key)
    if x == y:
        continue
    bad += 1
    print("%s\t%s\t%s -> %s" % (key[0], key[1], x or "(missing)", y or "(missing)"))
if bad:
    print("%d of %d outputs differ" % (bad, len(a.keys() | b.keys())))
    sys.exit(1)
print("%d outputs, all identical" % len(a))
PY
}

[ $# -ge 1 ] || usage
if [ "$1" = compare ]; then
  [ $# -eq 3 ] || usage
  compare "$2" "$3"
  exit
fi
[ "$1" = record ] && [ $# -ge 3 ] && [ $# -le 4 ] || usage
build=$(cd "$2" && pwd)
record=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
seed=${4:-1}
convert=$build/src/zxpix-convert
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir screens
"$build/tools/zxpix-mkscreens" synthetic 4 screens "$seed" >/dev/null
"$build/tools/zxpix-mkscreens" scenes 3 screens "$seed" >/dev/null
"$build/tools/zxpix-mkinputs" screens in "$seed"
: >"$record.part"

# Appends the lines of case $1 for what is in out/ and the run's status, stdout and stderr.
note() {
  local name=$1 status=$2 f
  printf '%s\t:status\t%s\n' "$name" "$status" >>"$record.part"
  printf '%s\t:stdout\t%s\n' "$name" "$(sha256sum <stdout | cut -d' ' -f1)" >>"$record.part"
  printf '%s\t:stderr\t%s\n' "$name" "$(sha256sum <stderr | cut -d' ' -f1)" >>"$record.part"
  (cd out && find . -type f -printf '%P\n' | LC_ALL=C sort) | while IFS= read -r f; do
    printf '%s\t%s\t%s\n' "$name" "$f" "$(sha256sum <"out/$f" | cut -d' ' -f1)"
  done >>"$record.part"
}

# Case $1: zxpix-convert at -j 1 with the other arguments, writing into out/.
run() {
  local name=$1 status=0
  shift
  rm -rf out && mkdir out
  "$convert" -j 1 "$@" >stdout 2>stderr || status=$?
  note "$name" "$status"
}

# Every input, picture folders walked; containers and archives named one by one below.
pictures=(in/pictures)
everything=("${pictures[@]}" in/containers in/archives)
# A few of each kind of picture: screens plain, flashing, short, bordered, gigascreen, an
# animation, palettes of their own, hi-res, other sizes; and a tape.
m=in/pictures/made p=in/pictures/rows
core=($m/0.scr $m/4.scr $m/flash1.scr $m/short.scr $m/giga0.img $m/anim.sca $m/ulaplus0.scr
  $m/hires2.scr $m/text.C $p/border.bsc $p/trefi.bsp $p/art.mg2 $p/giga.hrg $p/layer2.nxi
  $p/uno.rad $p/evo.sxg $p/profi.grf $p/plain.ch\$ $p/lowres.hlr in/containers/two.tap)
giga=($m/giga1.img $p/giga.hrg $p/art.mg1 $p/art.mg8 $p/lowres.hlr $p/stellar.stl
  $p/twoframes.ch- $m/0.scr)
flash=($m/flash0.scr $m/flash2.scr $m/0.scr $m/anim.sca)

for f in png bmp jpg; do run "all-$f" -f "$f" -o out -r "${everything[@]}"; done
for d in 24 16 8 4 auto; do
  run "all-png-d$d" -d "$d" -o out -r "${pictures[@]}"
  run "core-bmp-d$d" -f bmp -d "$d" -o out "${core[@]}"
done
run core-jpg-d8 -f jpg -d 8 -o out "${core[@]}"
for s in 2 3 8; do run "core-scale$s" --scale "$s" -o out "${core[@]}"; done
run core-scale2-bmp --scale 2 -f bmp -o out "${core[@]}"
run core-scale2-jpg --scale 2 -f jpg -o out "${core[@]}"
for b in horizontal-wind vertical-wind diagonal-down diagonal-up diffuse smooth; do
  run "core-blur-$b" -b "$b" -o out "${core[@]}"
done
run core-blur-smooth-d8 -b smooth -d 8 -o out "${core[@]}"
run core-blur-diffuse-d4-bmp -b diffuse -d 4 -f bmp -o out "${core[@]}"
for l in 0 128 255; do run "core-scanlines$l" -s "$l" -o out "${core[@]}"; done
run core-scanlines64-d24-jpg -s 64 -d 24 -f jpg -o out "${core[@]}"
run core-scanlines-d8 -s 64 -d 8 -o out "${core[@]}"
for c in 0 blue 5 white; do run "core-border-$c" --border "$c" -o out "${core[@]}"; done
run core-border-red-bmp-d4 --border red -f bmp -d 4 -o out "${core[@]}"
for g in mix flicker interlace1 interlace2; do
  run "giga-$g" --gigascreen "$g" -o out "${giga[@]}"
  run "giga-$g-d24" --gigascreen "$g" -d 24 -o out "${giga[@]}"
done
run giga-flicker-bmp --gigascreen flicker -f bmp -o out "${giga[@]}"
run giga-mix-jpg --gigascreen mix -f jpg -o out "${giga[@]}"
run giga-flicker-scale2-border --gigascreen flicker --scale 2 --border 1 -o out "${giga[@]}"
for pal in zxpix 10,30,80,C0,F0,70:FF,00,00\;00,80,00\;33,00,CC; do
  run "core-palette-${pal%%:*}" --palette "$pal" -o out "${core[@]}"
  run "giga-palette-${pal%%:*}" --palette "$pal" -o out "${giga[@]}"
done
run core-palette-bad --palette nonsense -o out "${core[@]}"
for z in 0 1 9; do run "core-z$z" -z "$z" -o out "${core[@]}"; done
run core-z9-d24 -z 9 -d 24 -o out "${core[@]}"
for q in 1 90 100; do run "core-jpg-q$q" -f jpg -q "$q" -o out "${core[@]}"; done
run core-jpg-progressive -f jpg -p -o out "${core[@]}"
run core-jpg-q85-progressive-scale2 -f jpg -q 85 -p --scale 2 -o out "${core[@]}"
run flash-phase1 --flash-phase 1 -o out "${flash[@]}"
run flash-animate --animate -o out "${flash[@]}"
run flash-animate-phase1 --animate --flash-phase 1 -o out "${flash[@]}"
run flash-animate-d24-scale2 --animate -d 24 --scale 2 -o out "${flash[@]}"
run flash-animate-bmp --animate -f bmp -o out "${flash[@]}"
run flash-phase1-bmp --flash-phase 1 -f bmp -o out "${flash[@]}"
run read-as-hwflash --read-as hwflash -o out in/hwflash/flash.scr
run read-as-mlt --read-as mlt -o out $m/hicolour0.scr
run read-as-mc --read-as mc -o out $m/hicolour0.scr
run read-as-bad --read-as ulaplus -o out $m/0.scr
run mixed-options -b smooth --scale 2 --border red -s 100 -z 7 -o out "${core[@]}"
run mixed-options-d16-bmp -b diagonal-up --scale 3 --border 3 -d 16 -f bmp -o out "${core[@]}"
run quiet --quiet -o out -r in/tree
run bad-option --scale 9 -o out "${core[@]}"
run missing-file -o out $m/0.scr in/nothing.scr

# Routes: containers and archives by name, a walk mirrored under -o, files beside themselves,
# archives within a walk, and thumbnails.
for f in in/containers/* in/archives/*; do
  run "named-${f#in/}" -o out "$f"
  run "named-d24-${f#in/}" -d 24 -o out "$f"
done
run tree -o out -r in/tree
run tree-bmp-d8 -f bmp -d 8 -o out -r in/tree
run tree-named-folder -o out in/tree
rm -rf out && mkdir out && cp -r in/tree out/tree
status=0
"$convert" -j 1 -r out/tree >stdout 2>stderr || status=$?
note beside-walk "$status"
rm -rf out && mkdir out && cp $m/0.scr $p/art.mg4 in/containers/two.tap out/
status=0
"$convert" -j 1 -f jpg out/0.scr out/art.mg4 out/two.tap >stdout 2>stderr || status=$?
note beside-named "$status"
for size in 128 48; do
  for f in $p/* $m/0.scr $m/anim.sca $m/giga0.img in/containers/* in/archives/*; do
    rm -rf out && mkdir out
    status=0
    "$convert" --thumbnail "$size" "$f" out/thumb.png >stdout 2>stderr || status=$?
    note "thumbnail$size-${f#in/}" "$status"
  done
done

mv "$record.part" "$record"
echo "$(wc -l <"$record") lines in $record"
