#!/usr/bin/env bash
# helptool as the build runs it: the real pages compile; a broken source
# fails with "FILE:LINE: reason" and status 1 and leaves OUT as it was.
# Usage: helptool_test.sh HELPTOOL PAGES.txt
set -u
tool=$1
pages=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

${VOLETA_EMULATOR-} "$tool" "$pages" "$dir/table.cpp" || fail "the real pages were refused"
[ -s "$dir/table.cpp" ] || fail "no table written"
cp "$dir/table.cpp" "$dir/kept.cpp"

printf '7|a line before any topic\n' > "$dir/bad.txt"
${VOLETA_EMULATOR-} "$tool" "$dir/bad.txt" "$dir/table.cpp" 2> "$dir/err"
status=$?
[ "$status" -eq 1 ] || fail "broken source gave status $status"
grep -q "^$dir/bad.txt:1: " "$dir/err" || fail "message: $(cat "$dir/err")"
cmp -s "$dir/table.cpp" "$dir/kept.cpp" || fail "OUT changed by a refused source"
[ ! -e "$dir/table.cpp.tmp" ] || fail "temporary file left"

${VOLETA_EMULATOR-} "$tool" "$dir/missing.txt" "$dir/table.cpp" 2> /dev/null && fail "missing source accepted"
${VOLETA_EMULATOR-} "$tool" 2> /dev/null && fail "no arguments accepted"
echo ok
