#!/usr/bin/env bash
# The compiler's listings against Debian's luac5.2 on stock-grammar programs:
# the hand-written corpus and generated files at the compiler's limits.
# vmrun --list and luac5.2 -l -l -p must agree line for line once every
# address is replaced by one placeholder.
# Usage: listing_test.sh VMRUN CORPUS_DIR
set -u
vmrun=$1
corpus=$2
if ! command -v luac5.2 > /dev/null; then
  echo "FAIL: luac5.2 is missing (Debian package lua5.2)"
  exit 1
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# More than 255 constants in one function: keys, values and operands past
# the RK range, nil and booleans among them.
awk 'BEGIN {
  print "local t, u = {}, {}"
  for (i = 1; i <= 300; i++) printf "t.k%d = %d\n", i, i
  print "u.x = t.y + 1000; u[t.z] = t.z - 2000"
  print "if t.a == nil then u.b = true elseif t.c ~= false then u[nil] = u end"
  print "u.d = not t.e and 3000 or \"s\"; u.e = u.d .. \"tail\""
  print "local function g(a) return a + 3000, a == 1000, {a, 1000, \"s\"} end"
}' > "$dir/many_constants.lua"

# A constructor beyond 511 batches of 50: SETLIST with an EXTRAARG.
awk 'BEGIN {
  printf "local t = {"
  for (i = 0; i < 25700; i++) printf "%d,", i % 10
  print "f()}"
}' > "$dir/big_constructor.lua"

# Expressions close to the 249-register limit.
awk 'BEGIN {
  printf "local function f(...) end\nf("
  for (i = 1; i < 247; i++) printf "%d, ", i
  print "247)"
  printf "local x = {"
  for (i = 1; i < 240; i++) printf "f(), "
  print "...}"
  printf "local a"
  for (i = 2; i <= 150; i++) printf ", a%d", i
  print ""
  printf "a = a"
  for (i = 2; i <= 90; i++) printf " .. (a%d", i
  for (i = 2; i <= 90; i++) printf ")"
  print ""
}' > "$dir/registers.lua"

# More than 262143 constants: LOADKX with EXTRAARG.
awk 'BEGIN {
  printf "local t = {"
  for (i = 0; i < 262150; i++) printf "\"%d\",", i
  print "}"
}' > "$dir/loadkx.lua"

# Addresses differ between runs. With a SETLIST batch beyond 511 both tools
# show the following EXTRAARG word whole, whose opcode bits differ (39 in
# stock Lua, 52 here): the stock word is renumbered.
normalise() {
  sed -E 's/0x[0-9a-f]+/ADDR/g' |
    awk -F'\t' '$4 ~ /^SETLIST/ && $5 ~ / 0$/ && $6 ~ /^; / {
      w = substr($6, 3) + 0
      if (w % 64 == 39) $6 = "; " (w - 39 + 52)
    } { print }' OFS='\t'
}

status=0
for f in "$corpus"/*.lua "$dir"/*.lua; do
  name=$(basename "$f")
  (cd "$(dirname "$f")" && ${VOLETA_EMULATOR-} "$vmrun" --list "$name") > "$dir/ours" 2>&1 ||
    { echo "FAIL: vmrun could not compile $name:"; cat "$dir/ours"; status=1; continue; }
  (cd "$(dirname "$f")" && luac5.2 -l -l -p "$name") | normalise > "$dir/stock"
  sed -E 's/0x[0-9a-f]+/ADDR/g' "$dir/ours" > "$dir/ours.n"
  if ! diff "$dir/ours.n" "$dir/stock" > "$dir/diff"; then
    echo "FAIL: listings of $name differ (< vmrun, > luac5.2):"
    head -40 "$dir/diff"
    status=1
  fi
done
[ $status -eq 0 ] && echo ok
exit $status
