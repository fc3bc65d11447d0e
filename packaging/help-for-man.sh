#!/bin/sh
# What help2man reads instead of PROGRAM's own --help and --version: the same text, with the
# "Exit status:" heading marked as a section of its own (help2man would file it under
# EXAMPLES) and without the processor count of the machine that builds the page.
#   help-for-man.sh PROGRAM OPTION
text=$("$1" "$2") || exit
printf '%s\n' "$text" | sed -e 's/^Exit status:$/*Exit status*/' \
  -e 's/(default: the number of processors, [0-9]*)/(default: the number of processors)/'
