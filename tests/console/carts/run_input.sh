#!/bin/sh
# The input cart through the headless player: its printh lines against the
# golden file, then the controller start-up's traces in the per-user folder:
# run_input.sh PLAYER CART GOLDEN
player=$1 cart=$2 golden=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home" "$dir/desktop"
timeout 20 "$player" -x "$cart" -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err"
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status" >&2
  cat "$dir/out" "$dir/err" >&2
  exit 1
fi
sed '1,2d' "$dir/out" >"$dir/lines"
diff -u "$golden" "$dir/lines" || exit 1
printf '// add SDL2 game controller mappings to this file\n' >"$dir/expected"
cmp "$dir/expected" "$dir/home/sdl_controllers.txt" || exit 1
grep -q '\] *searching for joysticks$' "$dir/home/log.txt" || { echo "no search line" >&2; exit 1; }
grep -q '\] *found 0 joysticks$' "$dir/home/log.txt" || { echo "no count line" >&2; exit 1; }
