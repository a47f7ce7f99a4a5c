#!/bin/sh
# Runs the player headless on one cart and compares its printh lines (the
# output after the RUNNING line and the blank line that follows it) with a
# golden file: run_golden.sh PLAYER CART GOLDEN [HOME]
# HOME, when given, is the per-user folder, kept for the caller to look at.
player=$1 cart=$2 golden=$3 home=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
[ -n "$home" ] || home="$dir/home"
mkdir -p "$home" "$dir/desktop"
timeout 120 ${VOLETA_EMULATOR-} "$player" -x "$cart" -home "$home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err"
status=$?
if [ "$status" != 0 ]; then
  echo "exit status $status" >&2
  cat "$dir/out" "$dir/err" >&2
  exit 1
fi
sed '1,2d' "$dir/out" >"$dir/lines"
diff -u "$golden" "$dir/lines"
