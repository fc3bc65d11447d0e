#!/usr/bin/env bash
# Installs the Debian 12 packages that zxpix needs: `scripts/deps.sh run` those that building and
# running it need; `scripts/deps.sh` also those of its tests, benchmarks, desktop plug-ins and
# package.
set -euo pipefail
run=(cmake g++ make pkg-config zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libcli11-dev
  qt6-base-dev libspectrum-dev libarchive-dev liblzma-dev libbz2-dev libgif-dev libxxhash-dev
  # The emulated 48K Spectrum that loads tapes: its Z80 and the free ROM it boots.
  libz80ex-dev opense-basic)
rest=(libgtest-dev libbenchmark-dev libpng-dev xvfb xauth clang
  libclang-rt-14-dev time help2man lintian appstream desktop-file-utils bash-completion dpkg-dev
  fakeroot file man-db shared-mime-info libglib2.0-bin python3-gi gir1.2-gnomedesktop-3.0
  bubblewrap libgdk-pixbuf-2.0-dev
  # The assembler of the emulated Spectrum's test loaders.
  pasmo
  # The KDE thumbnail plug-in (Qt 5, KIO), and KIO's thumbnail worker that its test runs; the
  # Qt 5 image plug-in; tumbler and D-Bus for the package test's thumbnails over D-Bus.
  libkf5kio-dev qtbase5-dev kio-extras tumbler dbus-daemon dbus-bin
  # The gallery's test opens the page in a headless browser over the DevTools protocol.
  chromium python3-websocket)
case "${1:-all}" in
  run) packages=("${run[@]}") ;;
  all) packages=("${run[@]}" "${rest[@]}") ;;
  *) echo "usage: scripts/deps.sh [run]" >&2; exit 2 ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
