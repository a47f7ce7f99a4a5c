#!/bin/sh
# Fails when a folder of the tree names a field of a record that a folder not
# below it declares, naming the file, the line and the use:
#   data_direction.sh ROOT FOLDER BELOW...
# A record is a global that a header declares as "extern Type name;" (or
# "extern Type *name;") with a type other than a built-in number; it belongs
# to the top folder of its header ("console/state.h" makes it console's).
# A use is "name." or "name->" with a field after it, not itself a member
# ("x.name.f" is not one), in a .h or .cpp file under ROOT/FOLDER, once
# comments, string and character literals are taken out. Folders whose name
# starts with a dot and build trees (a folder holding CMakeCache.txt) hold
# no record.
. "$(dirname "$0")/folder_sources.sh"
# Headers outside hidden folders and build trees.
find . -mindepth 1 -name '.*' -prune -o -type f \( -name '*.h' -o -name CMakeCache.txt \) -print |
  sed 's|^\./||' | sort | awk '/(^|\/)CMakeCache.txt$/ { sub(/CMakeCache.txt$/, ""); tree[$0] = 1; next }
  { h[++n] = $0 }
  END { for (i = 1; i <= n; i++) {
          keep = 1; for (t in tree) if (index(h[i], t) == 1) keep = 0
          if (keep) print h[i] } }' >"$dir/headers"

# Hands each line of the files to the caller's line(), with comments taken
# out and string and character literals emptied ("" and '' stay). A block
# comment or raw string may span lines.
strip='
FNR == 1 { block = 0; raw = "" }
{
  s = $0; out = ""
  while (1) {
    if (block) {
      i = index(s, "*/"); if (!i) break
      s = substr(s, i + 2); block = 0; out = out " "; continue
    }
    if (raw != "") {
      i = index(s, raw); if (!i) break
      s = substr(s, i + length(raw)); raw = ""; out = out "\"\""; continue
    }
    if (!match(s, /\/\*|\/\/|["\047]/)) { out = out s; break }
    out = out substr(s, 1, RSTART - 1); t = substr(s, RSTART, RLENGTH)
    s = substr(s, RSTART + RLENGTH)
    if (t == "//") break
    if (t == "/*") { block = 1; continue }
    if (t == "\"" && out ~ /(^|[^A-Za-z0-9_])(u8|u|U|L)?R$/ && (i = index(s, "("))) {
      raw = ")" substr(s, 1, i - 1) "\""; s = substr(s, i + 1); continue
    }
    if (t == "\047" && out ~ /[A-Za-z0-9_]$/ && out !~ /(^|[^A-Za-z0-9_])(u8|u|U|L)$/) {
      out = out t; continue  # a digit separator, between digits
    }
    if (t == "\"") re = "^([^\"\\\\]|\\\\.)*\""; else re = "^([^\047\\\\]|\\\\.)*\047"
    if (!match(s, re)) break
    s = substr(s, RLENGTH + 1); out = out t t
  }
  line(out)
}'

# name top-folder header, for every record; then name header for those of
# folders above FOLDER.
xargs awk "function line(out) {
  if (out !~ /^[ \\t]*extern[ \\t]/) return
  sub(/^[ \\t]*extern[ \\t]+/, \"\", out)
  sub(/^(const|struct)[ \\t]+/, \"\", out)
  if (out !~ /^[A-Za-z_][A-Za-z0-9_:<>, ]*[ \\t*]+[A-Za-z_][A-Za-z0-9_]*[ \\t]*;/) return
  type = out; sub(/[ \\t*]+[A-Za-z_][A-Za-z0-9_]*[ \\t]*;.*/, \"\", type)
  if (type ~ /^(unsigned|signed|int|long|short|char|bool|float|double|size_t|u?int(8|16|32|64)_t|void)\$/) return
  name = out; sub(/[ \\t]*;.*/, \"\", name); sub(/.*[ \\t*]/, \"\", name)
  top = FILENAME; sub(/\\/.*/, \"\", top)
  print name, top, FILENAME
} $strip" <"$dir/headers" >"$dir/all_records"
while read -r name top header; do
  own_or_below "$top" || echo "$name $header"
done <"$dir/all_records" | sort -u >"$dir/records"

# file:line: name.field (record of header), for every use of a record above.
if [ -s "$dir/records" ]; then
  xargs awk -v records="$dir/records" "BEGIN {
    while ((getline r <records) > 0) {
      split(r, f, \" \"); header[f[1]] = f[2]
      names = names (names == \"\" ? \"\" : \"|\") f[1]
    }
    use = \"(^|[^A-Za-z0-9_])(\" names \")[ \\t]*(\\\\.|->)[ \\t]*[A-Za-z_][A-Za-z0-9_]*\"
  }
  function line(out,   m, before, name) {
    while (match(out, use)) {
      m = substr(out, RSTART, RLENGTH); before = substr(out, 1, RSTART - 1)
      out = substr(out, RSTART + RLENGTH)
      if (m ~ /^[^A-Za-z_]/) { before = before substr(m, 1, 1); m = substr(m, 2) }
      if (before ~ /(\\.|->)[ \\t]*\$/) continue
      gsub(/[ \\t]/, \"\", m)
      name = m; sub(/(\\.|->).*/, \"\", name)
      print FILENAME \":\" FNR \": \" m \" (\" header[name] \")\"
    }
  } $strip" <"$dir/files" >"$dir/uses"
fi
if [ -s "$dir/uses" ]; then
  echo "$folder names fields of records of folders not below it:"
  cat "$dir/uses"
  exit 1
fi
echo "$folder names no field of a record of a folder above it"
