#!/bin/sh
# A text cart whose code is longer than 65535 characters: the headless run
# fails with the reason on standard output and in log.txt.
# code_size_runs.sh PLAYER
player=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home" "$dir/desktop"
{
  printf 'voleta cartridge // https://voleta.example\nversion 42\n__lua__\nprinth("ran")\n'
  awk 'BEGIN { for (i = 0; i < 1100; i++) printf "-- %058d\n", i }'
} >"$dir/big.vt"
${VOLETA_EMULATOR-} "$player" -x "$dir/big.vt" -home "$dir/home" -desktop "$dir/desktop" >"$dir/out" 2>"$dir/err"
status=$?
fail() {
  echo "$*" >&2
  cat "$dir/out" "$dir/err" >&2
  exit 1
}
[ "$status" -eq 1 ] || fail "exit status $status"
grep -qxF "could not load $dir/big.vt" "$dir/out" || fail "no could-not-load line"
grep -qxF "code size > 64k" "$dir/out" || fail "no reason on the console"
logged=$(grep -cF "could not load $dir/big.vt: code size > 64k" "$dir/home/log.txt")
[ "$logged" -eq 1 ] || fail "the reason is in log.txt $logged times, not once"
grep -qxF "ran" "$dir/out" && fail "the cart ran"
exit 0
