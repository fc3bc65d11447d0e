#!/usr/bin/env bash
# Builds the Debian package from this build folder, unpacks it into a throw-away root and checks
# that the programs run from there and that every file the package promises is in it.
#   package_test.sh BUILD_DIR SOURCE_DIR COMPLETIONS_DIR WITH_WINDOW(ON|OFF) [CPACK]
# COMPLETIONS_DIR is relative to the package prefix, /usr.
set -euo pipefail
build=$1
source=$2
completions=$3
window=$4
cpack=${5:-cpack}

for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is not installed; building and unpacking a .deb needs dpkg and dpkg-dev"
    exit 77
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-package.XXXXXX")
installed_here=
cleanup() {
  if [ -n "$installed_here" ]; then
    dpkg -r zxpix-kde zxpix-gdk-pixbuf zxpix-qt6-imageformats zxpix-qt5-imageformats zxpix \
      >/dev/null 2>&1 || echo "Note: dpkg -r zxpix failed"
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB did not build the package"; }
debs=("$work"/out/zxpix_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one zxpix .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "Built $(basename "$deb")"
# The packages of the gdk-pixbuf loader, the Qt image plug-ins and the KDE plug-in, when the
# build has them.
pixbuf_deb=
kde_deb=
qt_debs=()
for other in "$work"/out/*.deb; do
  [ "$other" = "$deb" ] && continue
  case $(basename "$other") in
    zxpix-gdk-pixbuf_*.deb) pixbuf_deb=$other ;;
    zxpix-kde_*.deb) kde_deb=$other ;;
    zxpix-qt6-imageformats_*.deb | zxpix-qt5-imageformats_*.deb) qt_debs+=("$other") ;;
    *) fail "an unexpected package: $other" ;;
  esac
  echo "Built $(basename "$other")"
done

field() { dpkg-deb --field "$deb" "$1"; }
version=$(field Version)
[ "$(basename "$deb")" = "zxpix_${version}_$(field Architecture).deb" ] ||
  fail "$(basename "$deb") is not named zxpix_VERSION_ARCH.deb"
[ "$(field Section)" = graphics ] || fail "section is '$(field Section)', not graphics"
depends=$(field Depends)
# libarchive13, liblzma5 and libspectrum8 are loaded with dlopen, so they are named by hand.
for library in libc6 libjpeg62-turbo zlib1g libarchive13 liblzma5 libspectrum8; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
if [ "$window" = ON ]; then
  [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks libqt6widgets6: $depends"
fi

# The programs (and the KDE plug-in) are built hardened: PIE, stack protection, checked calls,
# relocations read-only.
if command -v lintian >/dev/null; then
  tags=$(lintian --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro "$deb" $kde_deb 2>/dev/null || true)
  [ -z "$tags" ] || fail "lintian finds the programs unhardened: $tags"
  errors=$(lintian "$deb" $pixbuf_deb $kde_deb "${qt_debs[@]}" 2>/dev/null | grep '^E:' || true)
  [ -z "$errors" ] || fail "lintian finds errors: $errors"
else
  echo "Note: lintian is not installed; the hardening was not checked"
fi

root=$work/root
dpkg -x "$deb" "$root"

expected=(
  usr/bin/zxpix-convert
  usr/share/man/man1/zxpix-convert.1.gz
  "usr/$completions/zxpix-convert"
  usr/share/doc/zxpix/copyright
  usr/share/doc/zxpix/changelog.Debian.gz
  usr/share/mime/packages/zxpix.xml
  usr/share/thumbnailers/zxpix.thumbnailer
)
if [ "$window" = ON ]; then
  expected+=(
    usr/bin/zxpix
    usr/share/man/man1/zxpix.1.gz
    usr/share/applications/zxpix.desktop
    usr/share/icons/hicolor/scalable/apps/zxpix.svg
    usr/share/metainfo/io.github.zxpix.zxpix.metainfo.xml
  )
fi
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "/$file is not in the package"
done
[ -x "$root/usr/bin/zxpix-convert" ] || fail "/usr/bin/zxpix-convert is not executable"

upstream=${version%-*}
out=$("$root/usr/bin/zxpix-convert" --version) || fail "installed zxpix-convert --version failed"
[ "$out" = "zxpix-convert $upstream" ] || fail "zxpix-convert --version says '$out'"
if [ "$window" = ON ]; then
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/zxpix" --version) ||
    fail "installed zxpix --version failed without a display"
  [ "$out" = "zxpix $upstream" ] || fail "zxpix --version says '$out'"
fi

# The installed program must write what the build's own program writes.
"$root/usr/bin/zxpix-convert" --quiet -o "$work/installed" "$source/samples/testcard.scr" ||
  fail "installed zxpix-convert did not convert samples/testcard.scr"
"$build/src/zxpix-convert" --quiet -o "$work/built" "$source/samples/testcard.scr"
cmp "$work/installed/testcard.scr.png" "$work/built/testcard.scr.png" ||
  fail "the installed program wrote a different image"

# What the package's trigger does on installing: the desktop's MIME database, with our types,
# must take a tape by its signature alone and a screen file by its name, but a Windows
# screensaver named .scr by its bytes.
for tool in update-mime-database gio; do
  command -v "$tool" >/dev/null ||
    fail "$tool is not installed (shared-mime-info, libglib2.0-bin; scripts/deps.sh)"
done
XDG_DATA_DIRS="$root/usr/share" update-mime-database "$root/usr/share/mime" ||
  fail "update-mime-database did not take the package's types"
files=$work/files
mkdir "$files"
# "MZ", the offset 0x80 at 0x3C, and "PE\0\0" there: the start of a Windows program.
windows_program() {
  { printf 'MZ'; head -c 58 /dev/zero; printf '\x80\0\0\0'; head -c 64 /dev/zero; printf 'PE\0\0'
    head -c 20000 /dev/zero; } >"$1"
}
printf 'ZXTape!\x1a\x01\x14' >"$files/jetpac.tzx"
printf 'ZXTape!\x1a\x01\x14' >"$files/tape-without-extension"
head -c 6912 /dev/zero >"$files/game.scr"
{ printf 'MZ'; head -c 6910 /dev/zero; } >"$files/mz.scr"
windows_program "$files/saver.scr"
windows_program "$files/SAVER.SCR"
{ printf 'MGH\x01'; head -c 12800 /dev/zero; } >"$files/picture.mg1"
{ printf 'chr$\x01\x01\x09'; head -c 9 /dev/zero; } >"$files/chr-without-extension"
declare -A want=(
  [jetpac.tzx]=application/x-zx-spectrum-tzx
  [tape-without-extension]=application/x-zx-spectrum-tzx
  [game.scr]=image/x-zx-spectrum-screen
  [mz.scr]=image/x-zx-spectrum-screen
  [saver.scr]=application/x-ms-screensaver
  [SAVER.SCR]=application/x-ms-screensaver
  [picture.mg1]=image/x-zx-spectrum-multiartist
  [chr-without-extension]=image/x-zx-spectrum-chr
)
for file in "${!want[@]}"; do
  type=$(XDG_DATA_HOME="$work/no-user-data" XDG_DATA_DIRS="$root/usr/share:/usr/share" \
    gio info --attributes=standard::content-type "$files/$file" |
    sed -n 's/^ *standard::content-type: //p')
  [ "$type" = "${want[$file]}" ] || fail "the MIME database takes $file for '$type'"
done
if [ "$window" = ON ]; then
  grep -q '^MimeType=.*application/x-zx-spectrum-tzx;' "$root/usr/share/applications/zxpix.desktop" ||
    fail "the desktop entry does not open TZX tapes"
fi

# The thumbnailer runs the installed program and draws every type of ours but the Windows one.
thumbnailer=$root/usr/share/thumbnailers/zxpix.thumbnailer
grep -qx 'TryExec=/usr/bin/zxpix-convert' "$thumbnailer" || fail "$thumbnailer: TryExec"
grep -qx 'Exec=/usr/bin/zxpix-convert --thumbnail %s %i %o' "$thumbnailer" ||
  fail "$thumbnailer: Exec"
drawn=$(sed -n 's/^MimeType=//p' "$thumbnailer" | tr ';' '\n' | sed '/^$/d' | sort)
ours=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$root/usr/share/mime/packages/zxpix.xml" |
  grep -vx application/x-ms-screensaver; grep -v '^#' "$(dirname "$0")/../packaging/other-mime-types")
ours=$(sort <<<"$ours")
[ "$drawn" = "$ours" ] || fail "the thumbnailer's types differ from ours: $(diff <(echo "$ours") <(echo "$drawn"))"

if command -v man >/dev/null; then
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
  done
else
  echo "Note: man is not installed; the pages were not rendered"
fi

echo "Package $(basename "$deb") holds all ${#expected[@]} files and runs from its root"

# A real client: GNOME's thumbnail factory, as Nautilus uses it, with the package installed as on
# a user's machine. It runs the thumbnailer inside bubblewrap, which sees only /usr and the file.
python=/usr/bin/python3
skip=
if [ "$(id -u)" -ne 0 ]; then
  skip="installing the package needs root"
elif ! "$python" -c 'import gi; gi.require_version("GnomeDesktop", "3.0")' 2>/dev/null; then
  skip="GnomeDesktop 3.0 for python3 is not installed (python3-gi, gir1.2-gnomedesktop-3.0)"
fi
if [ -n "$skip" ]; then
  echo "Skipped the thumbnails of the installed package: $skip"
  exit 77
fi
dpkg-query -W -f='${Status}' zxpix 2>/dev/null | grep -q 'install ok installed' || installed_here=1
dpkg -i "$deb" $pixbuf_deb $kde_deb "${qt_debs[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg -i $(basename "$deb") $pixbuf_deb $kde_deb ${qt_debs[*]}"; }

# A tape of a header and the screen, a picture of another format, the screen itself: the
# thumbnails must be the pictures, pixel for pixel, at 256x192; at 128 what --thumbnail 128 of
# the build's program writes.
"$python" - "$source/samples/testcard.scr" "$files/loading.tzx" <<'PY'
import struct, sys
screen = open(sys.argv[1], "rb").read()[:6912]
def block(flag, payload):
    data = bytes([flag]) + payload
    check = 0
    for b in data:
        check ^= b
    data += bytes([check])
    return b"\x10" + struct.pack("<HH", 1000, len(data)) + data
header = bytes([3]) + b"loading   " + struct.pack("<HHH", 6912, 16384, 32768)
open(sys.argv[2], "wb").write(b"ZXTape!\x1a\x01\x14" + block(0, header) + block(0xFF, screen))
PY
cp "$source/samples/testcard.scr" "$files/testcard.scr"
tail -c 768 "$source/samples/testcard.scr" >"$files/testcard.53c"
for name in testcard.scr loading.tzx testcard.53c; do
  "$build/src/zxpix-convert" --quiet -o "$work/whole" "$files/$name" ||
    fail "zxpix-convert did not convert $name"
  mv "$work/whole/$name.png" "$work/whole/$name-large.png"
  "$build/src/zxpix-convert" --thumbnail 128 "$files/$name" "$work/whole/$name-normal.png" ||
    fail "zxpix-convert --thumbnail 128 $name"
done
cases=("$files/testcard.scr:testcard.scr" "$files/loading.tzx:loading.tzx"
  "$files/testcard.53c:testcard.53c" "$files/jetpac.tzx:none" "$files/saver.scr:none")
if bwrap --ro-bind /usr /usr --symlink usr/lib /lib --symlink usr/lib64 /lib64 \
  --symlink usr/bin /bin --proc /proc --dev /dev --unshare-all /usr/bin/true 2>"$work/bwrap.log"; then
  mkdir -p "$work/home"
  HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_DATA_HOME=$work/home/.local/share \
    "$python" "$source/tests/gnome_thumbnails.py" "$work/whole" "${cases[@]}" ||
    fail "GNOME's thumbnail factory did not make the thumbnails expected"
else
  # The factory would fail on every file; the Exec line it would run is run here instead.
  echo "Note: bwrap cannot run here ($(cat "$work/bwrap.log")); the thumbnailer's Exec line is run directly"
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/thumbnailers/zxpix.thumbnailer)
  for case in "${cases[@]}"; do
    file=${case%:*} want=${case##*:}
    for size in 128:normal 256:large; do
      out=$work/direct-${size#*:}.png
      rm -f "$out"
      command=${exec_line//%s/${size%:*}}
      command=${command//%i/$file}
      command=${command//%o/$out}
      if [ "$want" = none ]; then
        $command 2>/dev/null && fail "$command wrote a thumbnail"
        [ ! -e "$out" ] || fail "$command left $out"
      else
        $command || fail "$command failed"
        cmp -s "$out" "$work/whole/$want-${size#*:}.png" || fail "$command wrote another picture"
      fi
    done
  done
fi
echo "The installed thumbnailer draws screens, tapes and pictures, and nothing for the others"

# gdk-pixbuf, as image viewers use it, reads a screen and a picture through the installed loader
# (the package's trigger has added it to the loaders' cache) with zxpix-convert's pixels.
if [ -n "$pixbuf_deb" ]; then
  XDG_DATA_HOME=$work/home/.local/share "$python" - "$files" "$work/whole" <<'PY' ||
import os, sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
def rgb(p):
    n, s, w = p.get_n_channels(), p.get_rowstride(), p.get_width()
    data = p.get_pixels()
    return [bytes(b for i, b in enumerate(data[y * s : y * s + w * n]) if i % n < 3)
            for y in range(p.get_height())]
failed = False
for name in ("testcard.scr", "testcard.53c"):
    got = GdkPixbuf.Pixbuf.new_from_file(os.path.join(sys.argv[1], name))
    want = GdkPixbuf.Pixbuf.new_from_file(os.path.join(sys.argv[2], name + "-large.png"))
    if rgb(got) != rgb(want):
        print("FAIL: gdk-pixbuf reads other pixels from", name)
        failed = True
    else:
        print(f"gdk-pixbuf reads {name} as {got.get_width()}x{got.get_height()}, as zxpix-convert writes it")
sys.exit(1 if failed else 0)
PY
    fail "gdk-pixbuf did not read the pictures through the installed loader"
fi

# What cannot run here is named and the test ends as skipped (77) after the rest has run.
skipped=()

# KDE: a KIO preview client, as Dolphin asks, gets the loading screen of a tape through the
# installed plug-in and KIO's thumbnail worker, at both of the sizes Dolphin uses most, and
# nothing for a tape without a screen or a Windows screensaver.
if [ -n "$kde_deb" ]; then
  client=$build/kde/zxpix-kde-preview
  [ -x "$client" ] || fail "$client was not built"
  [ "$(dpkg-deb --field "$kde_deb" Section)" = kde ] || fail "zxpix-kde is not in section kde"
  [[ $(dpkg-deb --field "$kde_deb" Depends) == *"zxpix (= $version)"* ]] ||
    fail "zxpix-kde does not depend on zxpix (= $version)"
  kde_skip=
  if ! dpkg-query -W -f='${Status}' kio-extras 2>/dev/null | grep -q 'install ok installed'; then
    kde_skip="KIO's thumbnail worker is not installed (kio-extras; scripts/deps.sh)"
  fi
  kde_home=$work/kde-home
  mkdir -p "$kde_home" "$work/kde-runtime"
  chmod 700 "$work/kde-runtime"
  kde_run() {
    # Without a desktop session: KIO starts its workers itself.
    env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS HOME="$kde_home" \
      XDG_CACHE_HOME="$kde_home/.cache" XDG_CONFIG_HOME="$kde_home/.config" \
      XDG_DATA_HOME="$kde_home/.local/share" XDG_RUNTIME_DIR="$work/kde-runtime" \
      QT_QPA_PLATFORM=offscreen "$client" "$@"
  }
  # The plug-in draws every type of ours but the Windows one, as the thumbnailer does.
  kde_types=$(kde_run --types | sort) || fail "KIO does not find the installed plug-in"
  [ "$kde_types" = "$ours" ] ||
    fail "the KDE plug-in's types differ from ours: $(diff <(echo "$ours") <(echo "$kde_types"))"
  if [ -n "$kde_skip" ]; then
    skipped+=("the KDE previews: $kde_skip")
  else
    for size in 256:large 128:normal; do
      kde_run "$files/loading.tzx" "${size%:*}" "$work/whole/loading.tzx-${size#*:}.png" ||
        fail "the KDE preview of loading.tzx at ${size%:*} is not its loading screen"
    done
    for file in jetpac.tzx saver.scr; do
      kde_run "$files/$file" 256 none || fail "KDE previews $file"
    done
    echo "KDE's previews show the loading screen of a tape through the installed plug-in"
  fi
fi

# Qt programs read a screen and a picture through the installed Qt image plug-ins with
# zxpix-convert's pixels at -d 24 (decoded by gdk-pixbuf's own PNG reader), and refuse a Windows
# screensaver; then tumbler's D-Bus service makes thumbnails.
for qt_deb in "${qt_debs[@]}"; do
  qt=$(dpkg-deb --field "$qt_deb" Package | sed 's/^zxpix-qt\([0-9]\)-imageformats$/\1/')
  other=$((qt == 6 ? 5 : 6))
  listing=$(dpkg-deb -c "$qt_deb")
  grep -q "/qt$qt/plugins/imageformats/libzxpix.so$" <<<"$listing" ||
    fail "$(basename "$qt_deb") does not put libzxpix.so in Qt $qt's imageformats folder"
  qt_depends=$(dpkg-deb --field "$qt_deb" Depends)
  [[ $qt_depends == *"libqt${qt}gui"* && $qt_depends != *"libqt${other}"* ]] ||
    fail "$(basename "$qt_deb") depends on another Qt than $qt: $qt_depends"
  reader=$build/tests/plugins/zxpix-qt6-read
  [ "$qt" = 5 ] && reader=$build/src/plugins/qt5/zxpix-qt5-read
  [ -x "$reader" ] || fail "$reader, the Qt $qt client of the tests, is not built"
  for name in testcard.scr testcard.53c; do
    "$build/src/zxpix-convert" --quiet -d 24 -o "$work/d24" "$files/$name" ||
      fail "zxpix-convert -d 24 did not convert $name"
    env -u QT_PLUGIN_PATH QT_QPA_PLATFORM=offscreen "$reader" "$files/$name" "$work/qt$qt.ppm" ||
      fail "Qt $qt did not read $name through the installed plug-in"
    "$python" - "$work/qt$qt.ppm" "$work/d24/$name.png" <<'PY' || fail "Qt $qt reads other pixels from $name"
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
ppm = open(sys.argv[1], "rb").read()
# "P6\nWIDTH HEIGHT\n255\n" as qimage_read.cpp writes it, then the pixels.
magic, size, depth, pixels = ppm.split(b"\n", 3)
width, height = size.split()
png = GdkPixbuf.Pixbuf.new_from_file(sys.argv[2])
n, s, w = png.get_n_channels(), png.get_rowstride(), png.get_width()
data = png.get_pixels()
want = b"".join(bytes(b for i, b in enumerate(data[y * s : y * s + w * n]) if i % n < 3)
                for y in range(png.get_height()))
sys.exit(0 if (int(width), int(height)) == (w, png.get_height()) and pixels == want else 1)
PY
    echo "Qt $qt reads $name through the installed plug-in as zxpix-convert -d 24 writes it"
  done
  env -u QT_PLUGIN_PATH QT_QPA_PLATFORM=offscreen "$reader" "$files/saver.scr" "$work/qt$qt.ppm" \
    2>/dev/null && fail "Qt $qt read a Windows screensaver as a picture"
done

# tumbler on a session bus of its own, with a fresh home: Thunar's way to thumbnails.
tumblerd=$(ls /usr/lib/*/tumbler-1/tumblerd 2>/dev/null | head -n 1 || true)
if [ -z "$tumblerd" ]; then
  skipped+=("tumbler is not installed (tumbler; scripts/deps.sh)")
elif ! command -v dbus-run-session >/dev/null; then
  skipped+=("dbus-run-session is not installed (dbus-daemon; scripts/deps.sh)")
else
  mkdir -p "$work/tumbler-home"
  status=0
  HOME=$work/tumbler-home XDG_CACHE_HOME=$work/tumbler-home/.cache \
    XDG_DATA_HOME=$work/tumbler-home/.local/share XDG_CONFIG_HOME=$work/tumbler-home/.config \
    dbus-run-session -- "$python" "$source/tests/tumbler_thumbnails.py" "$work/whole" "${cases[@]}" \
    >"$work/tumbler.log" 2>&1 || status=$?
  grep -E '^(FAIL|Skipped)|as expected$' "$work/tumbler.log" || true
  if [ "$status" -eq 77 ]; then
    skipped+=("tumbler's D-Bus service cannot run here")
  elif [ "$status" -ne 0 ]; then
    cat "$work/tumbler.log"
    fail "tumbler did not make the thumbnails expected"
  fi
fi
if [ ${#skipped[@]} -gt 0 ]; then
  printf 'Skipped: %s\n' "${skipped[@]}"
  exit 77
fi
