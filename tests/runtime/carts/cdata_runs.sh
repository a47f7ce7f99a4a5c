#!/bin/sh
# Cart data end to end: run_cdata.sh PLAYER CARTS_FOLDER
# 1. A cart run twice with the same home leaves cdata/t1.vtd.txt in the
#    exact format and reads its words back the second time.
# 2. A cart data id that is a reserved device name is refused.
# 3. A cart that changes a word every frame is killed at random moments
#    after its first save: the file is a whole valid file each time, and
#    the next run reads the word the file holds.
player=$1 carts=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home" "$dir/desktop"
run() {
  timeout 120 ${VOLETA_EMULATOR-} "$player" -x "$1" -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err"
}
fail() {
  echo "$*" >&2
  cat "$dir/out" "$dir/err" >&2
  exit 1
}

run "$carts/cdata_twice.lua" || fail "first run failed"
grep -qxF "cartdata: false" "$dir/out" || fail "first run: cartdata not false"
grep -qxF "words: 0 0 0" "$dir/out" || fail "first run: words not 0"
cmp "$dir/home/cdata/t1.vtd.txt" "$carts/cdata_t1.vtd.txt" || fail "file differs"
run "$carts/cdata_twice.lua" || fail "second run failed"
grep -qxF "cartdata: true" "$dir/out" || fail "second run: cartdata not true"
grep -qxF "words: -1 0.5 1234.5" "$dir/out" || fail "second run: words not read back"

# An id that is a reserved device name stops the cart with the id
# error, and no file is written for it.
run "$carts/cdata_device.lua" && fail "device-name id: exit status 0"
grep -qF "cart data id: bad char" "$dir/out" || fail "device-name id: no id error"
grep -qxF "after" "$dir/out" && fail "device-name id: the cart went on"
ls "$dir/home/cdata" | grep -qi '^nul' && fail "device-name id: a file was written"

# Each kill comes DELAY s after the run's first save (the words change
# every frame, so the file differs from the one the run started with): a
# loaded machine or a sanitizer build may take seconds to get there, and
# the wait for it is cut off only after 120 s.
file="$dir/home/cdata/k1.vtd.txt"
for delay in 0 0.3 0.9 1.4 2.2 $(awk 'BEGIN { srand(); for (i = 0; i < 4; i++) printf "%.2f ", rand() * 2.5 }'); do
  rm -f "$dir/before"
  [ -e "$file" ] && cp "$file" "$dir/before"
  ${VOLETA_EMULATOR-} "$player" -x "$carts/cdata_every_frame.lua" -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err" &
  pid=$!
  tries=0
  until { [ -e "$file" ] && ! cmp -s "$file" "$dir/before"; } || [ $tries -ge 1200 ]; do
    kill -0 "$pid" 2>/dev/null || fail "the cart ended before its first save"
    sleep 0.1
    tries=$((tries + 1))
  done
  [ $tries -lt 1200 ] || { kill -KILL "$pid"; fail "no save in 120 s"; }
  sleep "$delay"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  [ "$(wc -c <"$file")" -eq 520 ] || fail "after a kill at $delay s: not 520 bytes"
  lines=$(grep -cE '^[0-9a-f]{64}$' "$file")
  [ "$lines" -eq 8 ] || fail "after a kill at $delay s: not 8 lines of 64 digits"
done
want=$(head -c 8 "$file")
# The next run reads the word of the file (its raw value as "%d" of 16.16);
# the cart never ends, so it is cut off once it has printed it, or after
# 120 s (a loaded machine or an emulator starts it slowly).
want="word: $(printf '%d' "0x$want")"
${VOLETA_EMULATOR-} "$player" -x "$carts/cdata_every_frame.lua" -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err" &
pid=$!
tries=0
until grep -qxF "$want" "$dir/out" || [ $tries -ge 1200 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
kill -KILL "$pid"
wait "$pid" 2>/dev/null
grep -qxF "$want" "$dir/out" || fail "$want not read back"
exit 0
