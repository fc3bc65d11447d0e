#!/usr/bin/env bash
# The record of tools/outputs.sh is a function of the build and the seed: two records of the
# same build with the same seed are the same, line for line.
#   outputs_test.sh OUTPUTS_SH BUILD_DIR
set -euo pipefail
work=$(mktemp -d "${TMPDIR:-/tmp}/zxpix-outputs-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
bash "$1" record "$2" "$work/a.tsv" 7
bash "$1" record "$2" "$work/b.tsv" 7
bash "$1" compare "$work/a.tsv" "$work/b.tsv"
# A record that misses an output or holds another is told apart.
sed '5d' "$work/a.tsv" >"$work/c.tsv"
if bash "$1" compare "$work/a.tsv" "$work/c.tsv" >/dev/null; then
  echo "compare took a record with a line missing for the same" >&2
  exit 1
fi
