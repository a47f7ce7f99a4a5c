#!/bin/sh
# The input cart through the headless player: its printh lines against the
# golden file, then the controller start-up's traces in the per-user folder:
# run_input.sh PLAYER CART GOLDEN
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
"$(dirname "$0")/run_golden.sh" "$1" "$2" "$3" "$home" || exit 1
printf '// add SDL2 game controller mappings to this file\n' >"$home/expected"
cmp "$home/expected" "$home/sdl_controllers.txt" || exit 1
grep -q '\] *searching for joysticks$' "$home/log.txt" || { echo "no search line" >&2; exit 1; }
grep -q '\] *found 0 joysticks$' "$home/log.txt" || { echo "no count line" >&2; exit 1; }
# Every built-in controller mapping reached the host's controller layer.
! grep -q 'failed to add controller mapping' "$home/log.txt" || { echo "a built-in mapping was refused" >&2; exit 1; }
