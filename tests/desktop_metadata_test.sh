#!/usr/bin/env bash
# The desktop entry, the AppStream metadata and the MIME types as the desktop and software
# centres read them.
#   desktop_metadata_test.sh DESKTOP_ENTRY METAINFO MIME_PACKAGE OTHER_TYPES
set -u
for tool in desktop-file-validate appstreamcli update-mime-database; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is not installed (desktop-file-utils, appstream, shared-mime-info)"
    exit 77
  fi
done
status=0
# desktop-file-validate exits 0 on hints and warnings too; anything it prints is a finding.
out=$(desktop-file-validate "$1" 2>&1)
if [ $? -ne 0 ] || [ -n "$out" ]; then
  echo "desktop-file-validate $1:"
  echo "$out"
  status=1
fi
appstreamcli validate --no-net --pedantic "$2" || status=1

# Our own types must make a database without complaint.
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-mime.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$3" "$work/mime/packages/"
# In the search path, so that the tool does not remark that the folder is outside it.
out=$(XDG_DATA_DIRS=$work update-mime-database "$work/mime" 2>&1)
if [ $? -ne 0 ] || [ -n "$out" ]; then
  echo "update-mime-database with $3:"
  echo "$out"
  status=1
fi

# Every type that the entry opens is one of ours or one the desktop knows, and the software
# centre is told of the same ones.
entry_types=$(sed -n 's/^MimeType=//p' "$1" | tr ';' '\n' | sed '/^$/d' | sort)
[ -n "$entry_types" ] || { echo "$1 declares no MimeType"; status=1; }
# The Windows screensaver's type is there only to keep such files out of ours.
ours=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "$3" | grep -vx application/x-ms-screensaver |
  sort)
system=/usr/share/mime/packages/freedesktop.org.xml
# The types other ZX packages give the same files, one a line.
others=$(grep -v '^#' "$4" | sort)
for type in $entry_types; do
  if ! grep -qxF "$type" <<<"$ours" && ! grep -qxF "$type" <<<"$others" &&
    ! grep -qF "<mime-type type=\"$type\"" "$system"; then
    echo "$1 opens $type, which neither $3, $4 nor $system defines"
    status=1
  fi
done
for type in $ours $others; do
  grep -qxF "$type" <<<"$entry_types" || { echo "$1 does not open $type from $3"; status=1; }
done
provided=$(sed -n 's/.*<mediatype>\(.*\)<\/mediatype>.*/\1/p' "$2" | sort)
if [ "$provided" != "$entry_types" ]; then
  echo "the media types in $2 differ from the MimeType of $1:"
  diff <(echo "$provided") <(echo "$entry_types")
  status=1
fi
exit $status
