#!/bin/sh
# Fails when a static library uses a symbol that a library above it defines,
# so that libraries depend one way: library_direction.sh NM LIB ABOVE...
# A symbol counts when LIB leaves it undefined, defines it nowhere itself,
# and ABOVE defines it strongly (code, data, read-only data); weak and
# unique definitions (inline functions, templates) are every user's own.
nm=$1 lib=$2
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for f in "$lib" "$@"; do
  [ -s "$f" ] || { echo "no library $f" >&2; exit 1; }
done
"$nm" -P "$lib" >"$dir/lib" || exit 1
awk '$2 == "U" {print $1}' "$dir/lib" | sort -u >"$dir/undefined"
awk 'NF >= 2 && $2 != "U" {print $1}' "$dir/lib" | sort -u >"$dir/own"
comm -23 "$dir/undefined" "$dir/own" >"$dir/outside"
[ -s "$dir/outside" ] || { echo "$lib: no undefined symbols read" >&2; exit 1; }
status=0
for above in "$@"; do
  "$nm" -P --defined-only "$above" >"$dir/above" || exit 1
  awk 'NF >= 2 && $2 ~ /^[TDBRGSC]$/ {print $1}' "$dir/above" | sort -u >"$dir/defined"
  [ -s "$dir/defined" ] || { echo "$above: no defined symbols read" >&2; exit 1; }
  comm -12 "$dir/outside" "$dir/defined" >"$dir/both"
  if [ -s "$dir/both" ]; then
    echo "$lib uses symbols that $above defines:"
    if command -v c++filt >/dev/null; then c++filt <"$dir/both"; else cat "$dir/both"; fi
    status=1
  fi
done
[ $status = 0 ] && echo "$lib uses no symbol of: $*"
exit $status
