#!/bin/bash
# A hostile cart holds no frame: host_cpu_runs.sh PLAYER YARDSTICK CART
# RATIO TEXT... runs the yardstick cart (plain code over its frames'
# budgets) and then the cart headless, each printing "frames N" for the
# frames it ran; the cart must run to its end (status 0) and print the
# texts, and its host CPU time per frame must stay within RATIO times the
# yardstick's, measured in the same run, so the bound holds on a slow or
# emulated machine as on a fast one.
player=$1 yardstick=$2 cart=$3 ratio=$4
shift 4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home" "$dir/desktop"
fail() {
  echo "$*" >&2
  cat "$dir/err" >&2
  exit 1
}
# run NAME CART: the CPU seconds (user and system) of a headless run.
run() {
  local TIMEFORMAT='%U %S'
  { time ${VOLETA_EMULATOR-} "$player" -x "$2" -home "$dir/home" -desktop "$dir/desktop" \
      >"$dir/$1.out" 2>"$dir/err"; } 2>"$dir/$1.time"
  status=$?
}
frames_of() {
  sed -n 's/^frames \([0-9][0-9]*\)$/\1/p' "$dir/$1.out" | tail -n 1
}
run yard "$yardstick"
[ "$status" -eq 0 ] || fail "yardstick: exit status $status"
run cart "$cart"
cat "$dir/cart.out"
[ "$status" -eq 0 ] || fail "exit status $status"
for text in "$@"; do
  grep -qF -- "$text" "$dir/cart.out" || fail "missing: $text"
done
yard_frames=$(frames_of yard) cart_frames=$(frames_of cart)
[ -n "$yard_frames" ] && [ -n "$cart_frames" ] || fail "no frames line"
read -r yu ys <"$dir/yard.time"
read -r cu cs <"$dir/cart.time"
awk -v yu="$yu" -v ys="$ys" -v yf="$yard_frames" -v cu="$cu" -v cs="$cs" -v cf="$cart_frames" \
  -v ratio="$ratio" 'BEGIN {
    yard = (yu + ys) / yf; cart = (cu + cs) / cf
    printf "host CPU a frame: %.4f s against a yardstick of %.4f s\n", cart, yard
    exit !(cart <= ratio * yard)
  }' || fail "over $ratio yardsticks a frame"
exit 0
