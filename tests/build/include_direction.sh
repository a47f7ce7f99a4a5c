#!/bin/sh
# Fails when a folder of the tree includes a header of a folder that is not
# below it, naming the file, the line and the include:
#   include_direction.sh ROOT FOLDER BELOW...
# Every .h and .cpp file under ROOT/FOLDER is read. An include counts when
# its path starts with a folder of ROOT ("audio/audio.h"); that folder must
# be FOLDER or one of BELOW.
root=$1 folder=$2
shift 2
[ -d "$root/$folder" ] || { echo "no folder $root/$folder" >&2; exit 1; }
cd "$root" || exit 1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort >"$dir/files"
[ -s "$dir/files" ] || { echo "$folder: no source files read" >&2; exit 1; }
# file:line: path, for every quoted include with a folder in its path.
xargs awk '/^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\/[^"]*"/ {
  p = $0; sub(/^[^"]*"/, "", p); sub(/".*/, "", p); print FILENAME ":" FNR ": " p }' \
  <"$dir/files" >"$dir/includes"
while read -r where path; do
  top=${path%%/*}
  [ -d "$top" ] && [ "$top" != "$folder" ] || continue
  for below in "$@"; do
    [ "$top" = "$below" ] && continue 2
  done
  echo "$where includes \"$path\""
done <"$dir/includes" >"$dir/upward"
if [ -s "$dir/upward" ]; then
  echo "$folder includes headers of folders not below it:"
  cat "$dir/upward"
  exit 1
fi
echo "$folder includes no header of a folder above it"
