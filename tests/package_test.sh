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
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

(cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack -G DEB did not build the package"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "Built $(basename "$deb")"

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

# The programs are built hardened: PIE, stack protection, checked calls, relocations read-only.
if command -v lintian >/dev/null; then
  tags=$(lintian --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-pie,hardening-no-relro "$deb" 2>/dev/null || true)
  [ -z "$tags" ] || fail "lintian finds the programs unhardened: $tags"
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
)
if [ "$window" = ON ]; then
  expected+=(
    usr/bin/zxpix
    usr/share/man/man1/zxpix.1.gz
    usr/share/applications/zxpix.desktop
    usr/share/icons/hicolor/scalable/apps/zxpix.svg
    usr/share/metainfo/io.github.zxpix.zxpix.metainfo.xml
    usr/share/mime/packages/zxpix.xml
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
# must take a tape by its signature alone and a screen file by its name.
if [ "$window" = ON ]; then
  for tool in update-mime-database gio; do
    command -v "$tool" >/dev/null ||
      fail "$tool is not installed (shared-mime-info, libglib2.0-bin; scripts/deps.sh)"
  done
  XDG_DATA_DIRS="$root/usr/share" update-mime-database "$root/usr/share/mime" ||
    fail "update-mime-database did not take the package's types"
  printf 'ZXTape!\x1a\x01\x14' >"$work/jetpac.tzx"
  printf 'ZXTape!\x1a\x01\x14' >"$work/tape-without-extension"
  head -c 6912 /dev/zero >"$work/game.scr"
  declare -A want=(
    [jetpac.tzx]=application/x-zx-spectrum-tzx
    [tape-without-extension]=application/x-zx-spectrum-tzx
    [game.scr]=image/x-zx-spectrum-screen
  )
  for file in "${!want[@]}"; do
    type=$(XDG_DATA_HOME="$work/no-user-data" XDG_DATA_DIRS="$root/usr/share:/usr/share" \
      gio info --attributes=standard::content-type "$work/$file" |
      sed -n 's/^ *standard::content-type: //p')
    [ "$type" = "${want[$file]}" ] || fail "the MIME database takes $file for '$type'"
  done
  grep -q '^MimeType=.*application/x-zx-spectrum-tzx;' "$root/usr/share/applications/zxpix.desktop" ||
    fail "the desktop entry does not open TZX tapes"
fi

if command -v man >/dev/null; then
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
  done
else
  echo "Note: man is not installed; the pages were not rendered"
fi

echo "Package $(basename "$deb") holds all ${#expected[@]} files and runs from its root"
