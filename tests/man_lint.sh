#!/bin/sh
# Every man page renders without a warning from groff or mandoc.
set -u
status=0
for page in "$1"/*.1; do
  out=$( { groff -man -ww -z "$page" 2>&1; mandoc -T lint -W warning "$page" 2>&1; } )
  if [ -n "$out" ]; then
    echo "$page:"; echo "$out"; status=1
  fi
done
exit $status
