#!/bin/sh
# The config command end to end: config_runs.sh PLAYER CART, CART being
# "config volume 100". Each row starts the player headless with a home
# folder holding the given config.txt (none when empty) and checks the
# volumes config.txt holds after the run: the stored volume always takes
# the new value, the sound volume only while sound is on.
player=$1 cart=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
row() {
  name=$1 config=$2 want_sound=$3 want_volume=$4
  rm -rf "$dir/home" "$dir/desktop"
  mkdir "$dir/home" "$dir/desktop"
  [ -n "$config" ] && printf '%s\n' "$config" >"$dir/home/config.txt"
  timeout 120 ${VOLETA_EMULATOR-} "$player" -x "$cart" -home "$dir/home" -desktop "$dir/desktop" \
    >"$dir/out" 2>"$dir/err"
  status=$?
  sound=$(awk '$1 == "sound_volume" { print $2 }' "$dir/home/config.txt" 2>/dev/null)
  volume=$(awk '$1 == "volume" { print $2 }' "$dir/home/config.txt" 2>/dev/null)
  if [ "$status" != 0 ] || ! grep -qxF "set volume: 100" "$dir/out" ||
    [ "$sound" != "$want_sound" ] || [ "$volume" != "$want_volume" ]; then
    echo "== $name: exit status $status, sound_volume [$sound] volume [$volume]," \
      "expected [$want_sound] [$want_volume]" >&2
    cat "$dir/out" "$dir/err" >&2
    failed=1
  fi
}

row "no config.txt" "" 100 100
row "sound on" "sound_volume 200
volume 200" 100 100
row "muted" "sound_volume 0
volume 50" 0 100
exit $failed
