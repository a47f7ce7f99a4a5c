#!/bin/sh
# Hostile names from a headless cart: hostile_names_runs.sh PLAYER CART
# cstore, mkdir and printh refuse names with control characters, bytes that
# are no UTF-8, zero bytes, and empty or dot-only names, and create nothing
# for them; folder() opens the desktop's opener (a stand-in on PATH) 10
# times of 50, as extcmd("folder") may.
player=$1 cart=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/desktop" "$dir/run" "$dir/bin"
cat >"$dir/bin/xdg-open" <<OPENER
#!/bin/sh
echo "\$1" >>"$dir/opened"
OPENER
chmod +x "$dir/bin/xdg-open"
cp "$cart" "$dir/run/names.lua"
(cd "$dir/run" && PATH="$dir/bin:$PATH" timeout 120 ${VOLETA_EMULATOR-} "$player" -x names.lua \
  -home "$dir/home" -desktop "$dir/desktop") >"$dir/out" 2>"$dir/err"
status=$?
fail() {
  echo "$*" >&2
  cat "$dir/out" "$dir/err" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qxF done "$dir/out" || fail "the cart did not finish"
for i in 1 2 3 4 5 6 7 8 9; do
  grep -qxF "cstore $i 0" "$dir/out" || fail "cstore of name $i not refused"
  grep -qxF "printh $i false printh: bad log file name" "$dir/out" || fail "printh of name $i not refused"
done
# mkdir takes "x/" as the name x; the other eight are refused.
[ "$(grep -cxF 'mkdir failed: illegal path name' "$dir/out")" -eq 8 ] || fail "mkdir refusals"
grep -qxF "cstore ok 4" "$dir/out" || fail "a printable cstore name refused"
[ -d "$dir/home/carts/made" ] || fail "a printable mkdir name refused"
# Nothing hidden, nothing with a control character or a byte 0xFF: only
# the per-user folder's own files, the cstore and printh files asked for.
newline=$(printf '\nx')
newline=${newline%x}
odd=$(cd "$dir" && find home desktop run -name '.*' -o -name "*$newline*" \
  -o -name "*$(printf '\377')*" -o -name a -o -name 'a?b*' -o -name 'a.vtl')
[ -z "$odd" ] || fail "hostile names created: $odd"
# The stand-in opener runs apart from the player: wait for its lines.
for i in $(seq 600); do
  [ "$(cat "$dir/opened" 2>/dev/null | wc -l)" -ge 10 ] && break
  sleep 0.1
done
sleep 0.5
opened=$(cat "$dir/opened" 2>/dev/null | wc -l)
[ "$opened" -eq 10 ] || fail "folder() opened $opened times"
exit 0
