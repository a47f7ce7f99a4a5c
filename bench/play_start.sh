#!/usr/bin/env bash
# What ./play adds to a start when nothing changed (no package check, no
# configuration, no build: only the test that nothing changed):
# `./play -x CART` against build/release/player/voleta -x CART, on a cart
# that stops at once, in turn, best wall time of the rounds each (default
# 7). The first ./play builds whatever is missing and is not counted.
# Target: at most 1000 ms added.
# Usage: bench/play_start.sh [ROUNDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/home" "$tmp/desktop"
echo '-- stops at once' >"$tmp/stops.lua"
args=(-x "$tmp/stops.lua" -home "$tmp/home" -desktop "$tmp/desktop")
"$top/play" "${args[@]}" >/dev/null 2>&1

# Wall time of one run of the command, in microseconds.
wall_us() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(( (end - start) / 1000 ))
}

best_play= best_player=
for ((i = 0; i < rounds; i++)); do
  t=$(wall_us "$top/play" "${args[@]}")
  [ -z "$best_play" ] || [ "$t" -lt "$best_play" ] && best_play=$t
  t=$(wall_us "$top/build/release/player/voleta" "${args[@]}")
  [ -z "$best_player" ] || [ "$t" -lt "$best_player" ] && best_player=$t
done
added=$(( (best_play - best_player) / 1000 ))
verdict=ok
[ "$added" -le 1000 ] || verdict=MISSED
printf './play -x %6d ms   voleta -x %6d ms   added %5d ms (at most 1000: %s)\n' \
  $(( best_play / 1000 )) $(( best_player / 1000 )) "$added" "$verdict"
[ "$verdict" = ok ]
