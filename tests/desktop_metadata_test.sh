#!/usr/bin/env bash
# The desktop entry and the AppStream metadata as the desktop and software centres read them.
#   desktop_metadata_test.sh DESKTOP_ENTRY METAINFO
set -u
for tool in desktop-file-validate appstreamcli; do
  if ! command -v "$tool" >/dev/null; then
    echo "Skipped: $tool is not installed (desktop-file-utils, appstream)"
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
exit $status
