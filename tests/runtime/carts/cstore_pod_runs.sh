#!/bin/sh
# Embedded carts end to end: cstore_pod_runs.sh PLAYER DATA_POD
# A program folder holds a copy of the player beside a data.pod with items
# 3-5. Run windowed under SDL's dummy drivers, the head cart reloads item 4
# by name, stores two bytes into it, reloads it again and shuts the player
# down. The second run reads the stored bytes and item 4's own bytes around
# them.
player=$1 pod=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/prog" "$dir/home" "$dir/desktop"
cp "$player" "$dir/prog/voleta"
cp "$pod" "$dir/prog/data.pod"
fail() {
  echo "$*" >&2
  cat "$dir/out" "$dir/err" >&2
  ls -la "$dir/home/cstore" >&2
  grep -a -e "patch" -e "mount_embedded_cart" -e "found" -e "damaged" "$dir/home/log.txt" >&2
  exit 1
}
run() {
  # timeout only stops a player that hangs.
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -s KILL 120 ${VOLETA_EMULATOR-} "$dir/prog/voleta" \
    -windowed 1 -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err" ||
    fail "the player did not end by itself (status $?)"
}

run
grep -qxF "before: 33 67 101 135" "$dir/out" || fail "first run: item 4 not read"
grep -qxF "cstore: 2" "$dir/out" || fail "first run: cstore did not store"
grep -qxF "after: 33 7 8 135" "$dir/out" || fail "first run: stored bytes not read back"
run
grep -qxF "before: 33 7 8 135" "$dir/out" || fail "second run: stored bytes not kept"
[ "$(ls "$dir/home/cstore" | wc -l)" -eq 1 ] || fail "not one patch file"
exit 0
