#!/bin/sh
# Every man page renders without a warning from groff or mandoc, and the
# two chain loaders' pages say the same about their PATH search.
set -u
status=0
for page in "$1"/*.1; do
  out=$( { groff -man -ww -z "$page" 2>&1; mandoc -T lint -W warning "$page" 2>&1; } )
  if [ -n "$out" ]; then
    echo "$page:"; echo "$out"; status=1
  fi
done
environment() { sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$1"; }
if [ "$(environment "$1/dirhop.1")" != "$(environment "$1/permhop.1")" ]; then
  echo "dirhop.1 and permhop.1: the ENVIRONMENT sections differ"; status=1
fi
exit $status
