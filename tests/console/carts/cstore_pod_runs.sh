#!/bin/sh
# Embedded carts end to end: cstore_pod_runs.sh PLAYER DATA_POD
# A program folder holds a copy of the player beside a data.pod with items
# 3-5. Run windowed under SDL's dummy drivers, the head cart reloads item 4
# by name, stores two bytes into it, and reloads it again; the player is
# stopped with SIGINT once the lines are in (SIGKILL 3 s later). The second run reads the
# stored bytes and item 4's own bytes around them.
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
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ${VOLETA_EMULATOR-} "$dir/prog/voleta" -windowed 1 \
    -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err" &
  pid=$!
  n=0
  while ! grep -q '^after: ' "$dir/out" 2>/dev/null; do
    n=$((n + 1))
    [ "$n" -gt 200 ] && { kill -KILL "$pid"; fail "no lines within 20 s"; }
    sleep 0.1
  done
  kill -INT "$pid"
  n=0
  while kill -0 "$pid" 2>/dev/null; do
    n=$((n + 1))
    # The patch is already complete on disk: a player that keeps running
    # after SIGINT is stopped for good.
    [ "$n" -gt 30 ] && kill -KILL "$pid"
    sleep 0.1
  done
}

run
grep -qxF "before: 33 67 101 135" "$dir/out" || fail "first run: item 4 not read"
grep -qxF "cstore: 2" "$dir/out" || fail "first run: cstore did not store"
grep -qxF "after: 33 7 8 135" "$dir/out" || fail "first run: stored bytes not read back"
run
grep -qxF "before: 33 7 8 135" "$dir/out" || fail "second run: stored bytes not kept"
[ "$(ls "$dir/home/cstore" | wc -l)" -eq 1 ] || fail "not one patch file"
exit 0
