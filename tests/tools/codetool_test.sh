#!/usr/bin/env bash
# codetool compress and decompress: round trips of code files, the lengths
# printed, and failures on files that can't be read or written.
# Usage: codetool_test.sh CODETOOL CODE_FIXTURE
set -u
tool=$1
fixture=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

head -c 20000 "$fixture" > "$dir/code.lua"
cp "$fixture" "$dir/whole.lua"     # compresses, but beyond what an image holds
printf 'print(1)' > "$dir/short.lua" # its stream would be longer: kept as text
: > "$dir/empty.lua"
for name in code whole short empty; do
  out=$("$tool" compress "$dir/$name.lua" "$dir/$name.pxa") || fail "compress $name"
  expected="$(stat -c %s "$dir/$name.lua") -> $(stat -c %s "$dir/$name.pxa")"
  [ "$out" = "$expected" ] || fail "compress $name printed '$out', not '$expected'"
  "$tool" decompress "$dir/$name.pxa" "$dir/$name.out" || fail "decompress $name"
  cmp -s "$dir/$name.lua" "$dir/$name.out" || fail "round trip of $name"
done
[ "$(stat -c %s "$dir/code.pxa")" -lt 10000 ] || fail "code did not compress"
cmp -s "$dir/short.lua" "$dir/short.pxa" || fail "short text not kept as itself"

"$tool" compress "$dir/missing.lua" "$dir/x" 2>/dev/null && fail "missing input accepted"
"$tool" decompress "$dir/missing.pxa" "$dir/x" 2>/dev/null && fail "missing input accepted"
"$tool" compress "$dir/code.lua" "$dir/none/x" 2>/dev/null && fail "unwritable output accepted"
"$tool" frobnicate "$dir/code.lua" "$dir/x" 2>/dev/null && fail "unknown command accepted"
echo ok
