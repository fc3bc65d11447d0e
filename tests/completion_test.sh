#!/usr/bin/env bash
# Types command lines into bash with the zxpix-convert completion loaded and checks what Tab
# would offer.
#   completion_test.sh COMPLETION_SCRIPT BASH_COMPLETION_FRAMEWORK ZXPIX_CONVERT
set -u
script=$(realpath "$1")
framework=$2
convert=$(realpath "$3")
if [ ! -r "$framework" ]; then
  echo "Skipped: bash-completion is not installed ($framework is missing)"
  exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-completion.XXXXXX")
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir shots
touch a.scr b.txt ./-odd.scr

# Splits LINE into words as readline does (spaces, and "=" as a word of its own), runs the
# completion function on the last word and prints the candidates sorted, space-separated.
complete_line() {
  bash --norc --noprofile -c '
    source "$1" && source "$2" || exit 1
    compopt() { :; }  # only valid while bash itself is completing
    COMP_LINE=$3
    COMP_POINT=${#COMP_LINE}
    read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _zxpix_convert zxpix-convert "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
  ' _ "$framework" "$script" "$1"
}

failures=0
check() {
  local line=$1 expected=$2 got
  got=$(complete_line "$line")
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$line' offers '$got', expected '$expected'"
    failures=$((failures + 1))
  fi
}

check "zxpix-convert -f " "bmp gif jpg png"
check "zxpix-convert --format=j" "jpg"
check "zxpix-convert -b h" "horizontal-wind"
check "zxpix-convert -b d" "diagonal-down diagonal-up diffuse"
check "zxpix-convert --blur=" "diagonal-down diagonal-up diffuse horizontal-wind smooth vertical-wind"
check "zxpix-convert -d " "16 24 4 8 auto"
check "zxpix-convert --depth=a" "auto"
check "zxpix-convert -z " "0 1 2 3 4 5 6 7 8 9"
check "zxpix-convert -q " ""
check "zxpix-convert --border b" "black blue"
check "zxpix-convert --border " "0 1 2 3 4 5 6 7 black blue cyan green magenta red white yellow"
check "zxpix-convert --scale " "1 2 3 4 5 6 7 8"
check "zxpix-convert --flash-phase " "0 1"
check "zxpix-convert --archive-charset cp8" "cp850 cp866"
check "zxpix-convert --arc" "--archive-charset"
check "zxpix-convert --no" "--no-attributes --no-clobber"
check "zxpix-convert --no-a" "--no-attributes"
check "zxpix-convert -r --q" "--quality --quiet"
check "zxpix-convert -o " "shots"
check "zxpix-convert -f png " "-odd.scr a.scr b.txt shots"
check "zxpix-convert -- -" "-odd.scr"
check "zxpix-convert --read-as m" "mc mc4 mlt multiartist"
# --read-as offers exactly the keys that the program lists.
check "zxpix-convert --read-as " "$("$convert" --list-formats | awk 'NR > 1 { print $1 }' |
  LC_ALL=C sort | paste -sd " ")"

[ "$failures" -eq 0 ] && echo "All completions as expected"
exit $((failures > 0))
