#!/usr/bin/env bash
# carttool end to end: a text cart converted to itself, to a bare image and
# back, one hash for every form, saving by name as the working cart, and
# the reasons given for what it refuses.
# Usage: carttool_test.sh CARTTOOL CANONICAL_VT
set -u
tool=$1
fixture=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

${VOLETA_EMULATOR-} "$tool" convert "$fixture" "$dir/out.vt" || fail "convert .vt to .vt"
cmp -s "$fixture" "$dir/out.vt" || fail "converted text cart differs from the fixture"

# An image keeps everything but the label, change mask and meta sections.
${VOLETA_EMULATOR-} "$tool" convert "$fixture" "$dir/cart.img" || fail "convert .vt to .img"
[ "$(stat -c %s "$dir/cart.img")" -eq 32768 ] || fail "image is not 32768 bytes"
${VOLETA_EMULATOR-} "$tool" convert "$dir/cart.img" "$dir/back.vt" || fail "convert .img to .vt"
awk '/^__[a-z_]+__$|^__meta:/ { skip = ($0 == "__label__" || $0 == "__change_mask__" || $0 ~ /^__meta:/) } !skip' \
  "$fixture" > "$dir/expected.vt"
cmp -s "$dir/expected.vt" "$dir/back.vt" || { diff "$dir/expected.vt" "$dir/back.vt" | head; fail "image round trip"; }

hash=$(${VOLETA_EMULATOR-} "$tool" hash "$fixture") || fail "hash of .vt"
[[ "$hash" =~ ^[0-9a-f]{40}$ ]] || fail "hash printed '$hash'"
[ "$(${VOLETA_EMULATOR-} "$tool" hash "$dir/cart.img")" = "$hash" ] || fail "the image hashes differently"
[ "$(${VOLETA_EMULATOR-} "$tool" hash "$dir/back.vt")" = "$hash" ] || fail "the converted cart hashes differently"

# An old cart is upgraded as it is read, so it and its converted form have
# one hash; the converted form holds the legacy API block.
printf 'voleta cartridge\nversion 4\n__lua__\nprint("quorlin",98,34,7)\n' > "$dir/old.vt"
${VOLETA_EMULATOR-} "$tool" convert "$dir/old.vt" "$dir/upgraded.vt" 2> "$dir/said" || fail "convert an old cart"
grep -q "legacy: 0.1.1 api injected" "$dir/said" || fail "the upgrade's line: $(cat "$dir/said")"
grep -q "^-- legacy 0.1.1 api injected$" "$dir/upgraded.vt" || fail "no legacy block"
[ "$(${VOLETA_EMULATOR-} "$tool" hash "$dir/old.vt" 2>/dev/null)" = "$(${VOLETA_EMULATOR-} "$tool" hash "$dir/upgraded.vt")" ] ||
  fail "an old cart and its upgrade hash differently"

# Saving by name writes the ".vt" variant.
mkdir "$dir/home"
${VOLETA_EMULATOR-} "$tool" -home "$dir/home" save "$fixture" "$dir/game" > "$dir/said" || fail "save: $(cat "$dir/said")"
cmp -s "$fixture" "$dir/game.vt" || fail "save did not write game.vt as the fixture"
${VOLETA_EMULATOR-} "$tool" -home "$dir/home" save "$dir/missing" "$dir/x" 2> /dev/null && fail "save of a missing cart"

# Refusals and their reasons.
${VOLETA_EMULATOR-} "$tool" convert "$dir/missing.vt" "$dir/x.vt" 2> "$dir/err" && fail "missing input accepted"
grep -q "missing.vt" "$dir/err" || fail "no reason for a missing input"
head -c 100 "$dir/cart.img" > "$dir/short.img"
${VOLETA_EMULATOR-} "$tool" hash "$dir/short.img" 2> "$dir/err" && fail "short image accepted"
grep -q "100 / 32768 bytes" "$dir/err" || fail "short image: $(cat "$dir/err")"
printf 'voleta cartridge\nversion 43\n' > "$dir/new.vt"
${VOLETA_EMULATOR-} "$tool" hash "$dir/new.vt" 2> "$dir/err" && fail "newer version accepted"
grep -q "newer version" "$dir/err" || fail "newer version: $(cat "$dir/err")"
${VOLETA_EMULATOR-} "$tool" convert "$fixture" "$dir/x.lua" 2> /dev/null && fail "code file written"
${VOLETA_EMULATOR-} "$tool" convert "$fixture" "$dir/none/x.vt" 2> /dev/null && fail "unwritable output accepted"
${VOLETA_EMULATOR-} "$tool" frobnicate 2> /dev/null && fail "unknown command accepted"
echo ok
