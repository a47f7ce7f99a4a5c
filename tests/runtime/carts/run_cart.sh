#!/bin/sh
# Runs the player headless on one cart and checks its standard output and
# exit status: run_cart.sh PLAYER CART STATUS SECONDS TEXT...
# STATUS "killed" expects the cart still running when SECONDS run out.
player=$1 cart=$2 want=$3 seconds=$4
shift 4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home" "$dir/desktop"
timeout "$seconds" ${VOLETA_EMULATOR-} "$player" -x "$cart" -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
[ "$want" = killed ] && want=124
if [ "$status" != "$want" ]; then
  echo "exit status $status, expected $want" >&2
  cat "$dir/err" >&2
  exit 1
fi
grep -q "RUNNING: $cart" "$dir/out" || { echo "no RUNNING line" >&2; exit 1; }
for text in "$@"; do
  grep -qF -- "$text" "$dir/out" || { echo "missing: $text" >&2; exit 1; }
done
exit 0
