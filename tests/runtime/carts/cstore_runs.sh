#!/bin/sh
# cstore end to end: cstore_runs.sh PLAYER CARTS_FOLDER
# 1. A cart run twice with the same home: the first run stores 4 bytes into
#    its own sandbox patch, the second reads them back as installed. The
#    patch marks exactly those 4 bytes.
# 2. cstore and reload with names that would leave the cstore folder do not
#    succeed, and nothing is written outside the per-user folder's files.
player=$1 carts=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/work/home" "$dir/work/desktop" "$dir/work/run/sub"
cp "$carts/cstore_store.lua" "$dir/work/run/sub/store.lua"
run() {
  (cd "$dir/work/run/sub" && timeout 120 ${VOLETA_EMULATOR-} "$player" -x store.lua -home "$dir/work/home" \
    -desktop "$dir/work/desktop") >"$dir/out" 2>"$dir/err"
}
fail() {
  echo "$*" >&2
  cat "$dir/out" "$dir/err" >&2
  exit 1
}

run || fail "first run failed"
grep -qxF "read: 0 0 0 0" "$dir/out" || fail "first run: bytes not 0"
grep -qxF "cstore: 4" "$dir/out" || fail "first run: cstore did not store"
run || fail "second run failed"
grep -qxF "read: 11 22 33 44" "$dir/out" || fail "second run: stored bytes not read back"

patches=$(ls "$dir/work/home/cstore")
[ "$(echo "$patches" | wc -l)" -eq 1 ] || fail "cstore folder: $patches"
case "$patches" in __*.vt) ;; *) fail "patch name: $patches" ;; esac
# The change mask: the hex line after its header; count its set bits.
bits=$(awk '/^__change_mask__$/ { getline; print; exit }' "$dir/work/home/cstore/$patches" |
  fold -w1 | awk '{ v = index("0123456789abcdef", $1) - 1; while (v > 0) { n += v % 2; v = int(v / 2) } } END { print n + 0 }')
[ "$bits" -eq 4 ] || fail "change mask bits: $bits"

[ "$(grep -c '^hostile: ' "$dir/out")" -eq 4 ] || fail "hostile names not all tried"
grep '^hostile: ' "$dir/out" | grep -q 4 && fail "a hostile name stored or reloaded"
# Only the per-user folder's own files, the patch and the cart exist.
extra=$(cd "$dir/work" && find . -type f | grep -v -e '^\./home/cstore/__[0-9a-f]*\.vt$' \
  -e '^\./home/log\.txt$' -e '^\./home/config\.txt$' -e '^\./home/sdl_controllers\.txt$' \
  -e '^\./run/sub/store\.lua$')
[ -z "$extra" ] || fail "files outside the cstore folder: $extra"
exit 0
