#!/usr/bin/env bash
# codetool compress and decompress: round trips of code files, the lengths
# printed, and failures on files that can't be read or written; codetool
# image and hash: the image's code area, the size limit, hashes.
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
  out=$(${VOLETA_EMULATOR-} "$tool" compress "$dir/$name.lua" "$dir/$name.pxa") || fail "compress $name"
  expected="$(stat -c %s "$dir/$name.lua") -> $(stat -c %s "$dir/$name.pxa")"
  [ "$out" = "$expected" ] || fail "compress $name printed '$out', not '$expected'"
  ${VOLETA_EMULATOR-} "$tool" decompress "$dir/$name.pxa" "$dir/$name.out" || fail "decompress $name"
  cmp -s "$dir/$name.lua" "$dir/$name.out" || fail "round trip of $name"
done
[ "$(stat -c %s "$dir/code.pxa")" -lt 10000 ] || fail "code did not compress"
cmp -s "$dir/short.lua" "$dir/short.pxa" || fail "short text not kept as itself"

# An image holds the code in its last 15616 bytes.
out=$(${VOLETA_EMULATOR-} "$tool" image "$dir/code.lua" "$dir/code.img") || fail "image of code"
[ "$out" = "$(stat -c %s "$dir/code.pxa") / 15616 bytes" ] || fail "image printed '$out'"
[ "$(stat -c %s "$dir/code.img")" -eq 32768 ] || fail "image is not 32768 bytes"
tail -c 15616 "$dir/code.img" > "$dir/code.area"
${VOLETA_EMULATOR-} "$tool" decompress "$dir/code.area" "$dir/code.back" || fail "decompress code area"
cmp -s "$dir/code.lua" "$dir/code.back" || fail "code area does not hold the code"
${VOLETA_EMULATOR-} "$tool" image "$dir/whole.lua" "$dir/whole.img" 2> "$dir/err" && fail "oversized code accepted"
grep -q "$(stat -c %s "$dir/whole.pxa") / 15616 bytes" "$dir/err" || fail "oversized code: $(cat "$dir/err")"
[ ! -e "$dir/whole.img" ] || fail "image written for oversized code"

hash=$(${VOLETA_EMULATOR-} "$tool" hash "$dir/code.img") || fail "hash"
[[ "$hash" =~ ^[0-9a-f]{40}$ ]] || fail "hash printed '$hash'"
${VOLETA_EMULATOR-} "$tool" image "$dir/short.lua" "$dir/short.img" > /dev/null || fail "image of short"
[ "$(${VOLETA_EMULATOR-} "$tool" hash "$dir/short.img")" != "$hash" ] || fail "different code, same hash"
${VOLETA_EMULATOR-} "$tool" hash "$dir/code.lua" 2>/dev/null && fail "hash of a non-image accepted"

${VOLETA_EMULATOR-} "$tool" compress "$dir/missing.lua" "$dir/x" 2>/dev/null && fail "missing input accepted"
${VOLETA_EMULATOR-} "$tool" decompress "$dir/missing.pxa" "$dir/x" 2>/dev/null && fail "missing input accepted"
${VOLETA_EMULATOR-} "$tool" compress "$dir/code.lua" "$dir/none/x" 2>/dev/null && fail "unwritable output accepted"
${VOLETA_EMULATOR-} "$tool" frobnicate "$dir/code.lua" "$dir/x" 2>/dev/null && fail "unknown command accepted"
echo ok
