#!/bin/sh
# Fails when a program carries code or data of a static library it must not
# link, naming the symbols: program_without.sh NM PROGRAM LIB. A symbol
# counts when LIB defines it strongly (code, data, read-only data) and the
# program defines it too; weak and unique definitions (inline functions,
# templates) may be anyone's.
nm=$1 program=$2 lib=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for f in "$program" "$lib"; do
  [ -s "$f" ] || { echo "no file $f" >&2; exit 1; }
done
"$nm" -P --defined-only "$lib" | awk 'NF >= 2 && $2 ~ /^[TDBRGSC]$/ {print $1}' | sort -u \
  >"$dir/lib" || exit 1
[ -s "$dir/lib" ] || { echo "$lib: no defined symbols read" >&2; exit 1; }
"$nm" -P --defined-only "$program" | awk 'NF >= 2 {print $1}' | sort -u >"$dir/program" || exit 1
[ -s "$dir/program" ] || { echo "$program: no symbols read (stripped?)" >&2; exit 1; }
comm -12 "$dir/lib" "$dir/program" >"$dir/both"
if [ -s "$dir/both" ]; then
  echo "$program carries symbols of $lib:"
  if command -v c++filt >/dev/null; then c++filt <"$dir/both"; else cat "$dir/both"; fi | head -n 20
  exit 1
fi
echo "$program carries no symbol of $lib"
