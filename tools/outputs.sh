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
# With OUTPUTS_KEEP=DIR, record also keeps each case's files, stdout and stderr in DIR/CASE/,
# to look at what a compare names.
set -euo pipefail
export LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=offscreen
unset QT_SCALE_FACTOR

usage() {
  echo "usage: $0 record BUILD_DIR OUT.tsv [SEED] | compare A.tsv B.tsv" >&2
  exit 2
}

compare() {
  python3 - "$1" "$2" <<'PY'
import sys
def load(path):
    rows = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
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
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$2" && pwd)
record=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
[ -z "${OUTPUTS_KEEP:-}" ] || OUTPUTS_KEEP=$(mkdir -p "$OUTPUTS_KEEP" && cd "$OUTPUTS_KEEP" && pwd)
seed=${4:-1}
convert=$build/src/zxpix-convert
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir -m 700 runtime
export XDG_RUNTIME_DIR=$work/runtime

mkdir screens
"$build/tools/zxpix-mkscreens" synthetic 4 screens "$seed" >/dev/null
"$build/tools/zxpix-mkscreens" scenes 3 screens "$seed" >/dev/null
"$build/tools/zxpix-mkinputs" screens in "$seed"
: >"$record.part"

# Appends the lines of case $1 for what is in out/ and the run's status, stdout and stderr.
note() {
  local name=$1 status=$2 f
  printf '%s\t:status\t%s\n' "$name" "$status" >>"$record.part"
  # The window and the loaders name walked files by their absolute paths.
  printf '%s\t:stdout\t%s\n' "$name" "$(sed "s|$work/||g" stdout | sha256sum | cut -d' ' -f1)" \
    >>"$record.part"
  printf '%s\t:stderr\t%s\n' "$name" "$(sed "s|$work/||g" stderr | sha256sum | cut -d' ' -f1)" \
    >>"$record.part"
  if [ -n "${OUTPUTS_KEEP:-}" ]; then
    mkdir -p "$OUTPUTS_KEEP/$name"
    cp -r out/. "$OUTPUTS_KEEP/$name/"
    sed "s|$work/||g" stdout >"$OUTPUTS_KEEP/$name/:stdout"
    sed "s|$work/||g" stderr >"$OUTPUTS_KEEP/$name/:stderr"
  fi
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
for pal in zxpix electroscale 10,30,80,C0,F0,70:FF,00,00\;00,80,00\;33,00,CC; do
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
run archive-charset --archive-charset cp866 -o out in/archives/cp866.zip
run archive-charset-bad --archive-charset no-such-charset -o out in/archives/cp866.zip
rm -rf out && mkdir out && "$convert" -j 1 --quiet -o out "${core[@]}" && rm out/0.scr.png
printf 'kept' >out/4.scr.png
status=0
"$convert" -j 1 -n -o out "${core[@]}" >stdout 2>stderr || status=$?
note no-clobber "$status"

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

# The window, through its own road (Batch.cpp's ConvertFiles), with its options set as a user
# sets them; where the build has it.
window=$build/tests/ui/zxpix-window-outputs
if [ -x "$window" ]; then
  # Case $1: the window converting the other arguments' files with their settings into out/.
  win() {
    local name=$1 status=0
    shift
    rm -rf out && mkdir out
    "$window" out "$@" >stdout 2>stderr || status=$?
    note "$name" "$status"
  }
  win window-default "${core[@]}" in/containers in/archives/mixed.zip
  for f in bmp png; do win "window-$f" --format "$f" "${core[@]}" in/containers; done
  for d in 16 8 4; do
    win "window-png-d$d" --format png --depth "$d" "${core[@]}"
    win "window-bmp-d$d" --format bmp --depth "$d" "${core[@]}"
  done
  win window-jpg-d8 --depth 8 "${core[@]}"
  for b in diffuse smooth horizontal vertical; do
    win "window-blur-$b" --format png --blur "$b" "${core[@]}"
  done
  for l in 0 200; do win "window-scanlines$l" --format png --scanlines "$l" "${core[@]}"; done
  win window-blur-scanlines-bmp --format bmp --blur smooth --scanlines 64 "${core[@]}"
  win window-jpg-q90-progressive --quality 90 --progressive "${core[@]}"
  win window-jpg-q1 --quality 1 "${core[@]}"
  win window-png-z0 --format png --compression 0 "${core[@]}"
  win window-png-z9-interlace --format png --compression 9 --interlace "${core[@]}"
  win window-palette --format png \
    --palette 10,30,80,C0,F0,70:FF,00,00\;00,80,00\;33,00,CC "${giga[@]}" "${core[@]}"
  for g in flicker interlace1 interlace2; do
    win "window-gigascreen-$g" --format png --gigascreen "$g" "${giga[@]}"
  done
  win window-tree --format png in/tree
  win window-archives --format png in/archives
  rm -rf out && mkdir out && cp -r in/tree out/tree
  status=0
  "$window" out --beside --format bmp out/tree >stdout 2>stderr || status=$?
  note window-beside "$status"
fi

# The desktop loaders: the gdk-pixbuf loader through gdk-pixbuf itself (its pixels as
# gdk-pixbuf-csource prints them) and the Qt plug-ins through QImageReader clients (PPM), with
# the package's MIME types, where the build has them.
mkdir -p mime/mime/packages
cp "$source_dir/packaging/zxpix.xml" mime/mime/packages/
cache=$build/tests/plugins/loaders.cache
loaders=("$p"/* $m/0.scr $m/anim.sca $m/giga0.img in/containers/two.tap in/containers/128.szx)
if [ -f "$cache" ] && command -v gdk-pixbuf-csource >/dev/null &&
  update-mime-database "$work/mime/mime" >/dev/null 2>&1; then
  for f in "${loaders[@]}"; do
    rm -rf out && mkdir out
    status=0
    XDG_DATA_DIRS=$work/mime:/usr/share XDG_DATA_HOME=$work/none GDK_PIXBUF_MODULE_FILE=$cache \
      gdk-pixbuf-csource --raw --name=picture "$f" >out/pixels.c 2>stderr || status=$?
    : >stdout
    note "pixbuf-${f#in/}" "$status"
  done
fi
for qt in 6 5; do
  reader=$build/tests/plugins/zxpix-qt6-read plugins=$build/qt6-plugins
  [ "$qt" = 5 ] && reader=$build/src/plugins/qt5/zxpix-qt5-read plugins=$build/src/plugins/qt5/plugins
  [ -x "$reader" ] && [ -d "$plugins" ] || continue
  for f in "${loaders[@]}"; do
    rm -rf out && mkdir out
    status=0
    XDG_DATA_DIRS=$work/mime:/usr/share QT_PLUGIN_PATH=$plugins \
      "$reader" "$f" out/picture.ppm >stdout 2>stderr || status=$?
    note "qt$qt-${f#in/}" "$status"
  done
done

mv "$record.part" "$record"
echo "$(wc -l <"$record") lines in $record"
