#!/usr/bin/env bash
# podtool: the dumps of the packed data.pod fixture and of its interface
# pod against the expected text; then every manifest of errors/, each of
# which must fail with the message its "# expect:" line gives, exit 1 and
# leave OUT.pod as it was.
# Usage: podtool_test.sh PODTOOL FIXTURE.pod FIXTURE_SOURCES PODTOOL_TEST_DIR FONT_SOURCE
set -u
tool=$1
pod=$2
fixture=$3
here=$4
font=$5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

${VOLETA_EMULATOR-} "$tool" dump "$pod" > "$dir/data.dump" || fail "dump"
diff -u "$here/data.dump" "$dir/data.dump" || fail "dump differs"
${VOLETA_EMULATOR-} "$tool" dump "$pod" 1 > "$dir/interface.dump" || fail "dump 1"
diff -u "$here/interface.dump" "$dir/interface.dump" || fail "dump 1 differs"
${VOLETA_EMULATOR-} "$tool" dump "$pod" 2 > /dev/null || fail "dump 2"

# Descending into a slot that holds no pod file, or dumping no pod at all.
for args in "$pod 0" "$pod 3" "$pod 9" "$pod 1 0" "$dir/none.pod" "$fixture/system.txt"; do
  ${VOLETA_EMULATOR-} "$tool" dump $args > /dev/null 2> "$dir/err" && fail "dump $args succeeded"
  grep -q '^podtool: ' "$dir/err" || fail "dump $args: no message"
done
${VOLETA_EMULATOR-} "$tool" 2> /dev/null && fail "no command accepted"
${VOLETA_EMULATOR-} "$tool" pack only_one 2> /dev/null && fail "pack without OUT accepted"

# A pack writes the depfile: the pod, then every manifest and source read.
cp -r "$fixture" "$dir/fixture"
${VOLETA_EMULATOR-} "$tool" pack "$dir/fixture/data.manifest" "$dir/out.pod" --depfile "$dir/out.d" || fail "pack"
head -1 "$dir/out.d" | grep -qx "$dir/out.pod: \\\\" || fail "depfile target"
for name in data.manifest font.manifest glyphs.png palette.txt game.vt; do
  grep -qx "  $dir/fixture/$name.*" "$dir/out.d" || fail "depfile lacks $name"
done
cmp -s "$pod" "$dir/out.pod" || fail "packing twice gives other bytes"
[ -e "$dir/out.pod.tmp" ] && fail "temporary file left"

# A cart whose code does not fit the image fails with the file named.
mkdir "$dir/big"
{
  printf 'voleta cartridge // https://voleta.example\nversion 42\n__lua__\n'
  awk 'BEGIN { srand(7); for (i = 0; i < 600; i++) { s = "x" i " = \""
    for (j = 0; j < 60; j++) s = s sprintf("%c", 97 + int(rand() * 26)); print s "\"" } }'
} > "$dir/big/big.vt"
echo "0 cart big.vt big.vt" > "$dir/big/big.manifest"
${VOLETA_EMULATOR-} "$tool" pack "$dir/big/big.manifest" "$dir/big.pod" 2> "$dir/err" && fail "a cart too large packed"
grep -qF "$dir/big/big.vt: code does not fit the cart image" "$dir/err" || fail "too large: $(cat "$dir/err")"

# Cart and font items name both sources in the depfile.
cp -r "$here/kinds" "$dir/kinds"
sed -i "s|\.\./\.\./\.\./\.\./assets/system_font.txt|$font|" "$dir/kinds/kinds.manifest"
${VOLETA_EMULATOR-} "$tool" pack "$dir/kinds/kinds.manifest" "$dir/kinds.pod" --depfile "$dir/kinds.d" || fail "pack kinds"
grep -qx "  $dir/kinds/game.vt \\\\" "$dir/kinds.d" || fail "depfile lacks the cart: $(cat "$dir/kinds.d")"
grep -qx "  $font" "$dir/kinds.d" || fail "depfile lacks the font: $(cat "$dir/kinds.d")"

count=0
for manifest in "$here"/errors/*.manifest; do
  name=$(basename "$manifest")
  expect=$(sed -n '1s/^# expect: //p' "$manifest")
  [ -n "$expect" ] || fail "$name has no expect line"
  echo old > "$dir/out.pod"
  ${VOLETA_EMULATOR-} "$tool" pack "$manifest" "$dir/out.pod" 2> "$dir/err"
  status=$?
  [ $status -eq 1 ] || fail "$name: exit status $status"
  grep -qF "$expect" "$dir/err" || fail "$name: '$(cat "$dir/err")' lacks '$expect'"
  grep -q '^podtool: ' "$dir/err" || fail "$name: message not prefixed"
  [ "$(cat "$dir/out.pod")" = old ] || fail "$name: OUT.pod changed"
  [ -e "$dir/out.pod.tmp" ] && fail "$name: temporary file left"
  count=$((count + 1))
done
echo "$count error manifests refused"
