#!/bin/sh
# What an administrator would otherwise write for "is-active": ask the
# control tool about every unit and print one word each.
shift  # the command word: is-active
tolvex listall >/dev/null || exit 111
status=0
for unit; do
  tolvex isup "$unit"
  code=$?
  case $code in
  0) echo active ;;
  3) echo inactive; status=3 ;;
  *) echo unknown; status=$code ;;
  esac
done
exit $status
