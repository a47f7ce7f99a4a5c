#!/bin/sh
# Fails when a folder of the tree includes a header of a folder that is not
# below it, naming the file, the line and the include:
#   include_direction.sh ROOT FOLDER BELOW...
# Every .h and .cpp file under ROOT/FOLDER is read. An include counts when
# its path starts with a folder of ROOT ("audio/audio.h"); that folder must
# be FOLDER or one of BELOW.
. "$(dirname "$0")/folder_sources.sh"
# file:line: path, for every quoted include with a folder in its path.
xargs awk '/^[ \t]*#[ \t]*include[ \t]*"[^"\/]+\/[^"]*"/ {
  p = $0; sub(/^[^"]*"/, "", p); sub(/".*/, "", p); print FILENAME ":" FNR ": " p }' \
  <"$dir/files" >"$dir/includes"
while read -r where path; do
  top=${path%%/*}
  [ -d "$top" ] && ! own_or_below "$top" || continue
  echo "$where includes \"$path\""
done <"$dir/includes" >"$dir/upward"
if [ -s "$dir/upward" ]; then
  echo "$folder includes headers of folders not below it:"
  cat "$dir/upward"
  exit 1
fi
echo "$folder includes no header of a folder above it"
