#!/bin/sh
# Fails when a program lacks a definition of one of the named functions,
# naming each missing one: program_carries.sh NM PROGRAM NAME... A name is a
# C++ function outside any namespace (its mangled form begins _Z, the
# name's length and the name) or a C symbol of exactly that name.
nm=$1 program=$2
shift 2
[ -s "$program" ] || { echo "no file $program" >&2; exit 1; }
symbols=$(mktemp)
trap 'rm -f "$symbols"' EXIT
"$nm" -P --defined-only "$program" | awk 'NF >= 2 && $2 ~ /^[TtWw]$/ {print $1}' >"$symbols" || exit 1
[ -s "$symbols" ] || { echo "$program: no symbols read (stripped?)" >&2; exit 1; }
missing=0
for name in "$@"; do
  if ! grep -Eq "^(_Z${#name}${name}|${name}\$)" "$symbols"; then
    echo "$program lacks $name"
    missing=1
  fi
done
[ $missing = 0 ] && echo "$program carries $*"
exit $missing
