#!/usr/bin/env bash
# Programs loaded back from their precompiled dumps list as their sources
# do: vmrun --reload --list against vmrun --list (addresses aside) on every
# script of the given folders and on one past the constant and constructor
# limits. A file that is itself a precompiled chunk is still refused.
# Usage: reload_test.sh VMRUN DIR...
set -u
vmrun=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

awk 'BEGIN {
  printf "local t = {"
  for (i = 1; i <= 26000; i++) printf "%d,", i % 7
  print "}"
  for (i = 1; i <= 300; i++) printf "t.k%d = \"v%d\"\n", i, i
}' > "$out/limits.lua"

scripts=()
for dir in "$@"; do scripts+=("$dir"/*.lua); done
for src in "${scripts[@]}" "$out/limits.lua"; do
  ${VOLETA_EMULATOR-} "$vmrun" --list "$src" > "$out/direct" 2> "$out/direct.err"
  direct=$?
  ${VOLETA_EMULATOR-} "$vmrun" --reload --list "$src" > "$out/reloaded" 2> "$out/reloaded.err"
  reloaded=$?
  sed -i -E 's/0x[0-9a-f]+/ADDR/g' "$out/direct" "$out/reloaded"
  [ $direct -eq $reloaded ] || fail "$src: status $reloaded reloaded, $direct direct"
  cmp -s "$out/direct" "$out/reloaded" || { fail "$src (< direct, > reloaded):"; diff "$out/direct" "$out/reloaded" | head -10; }
  cmp -s "$out/direct.err" "$out/reloaded.err" || fail "$src: standard error differs"
done

printf '\033Lua\122' > "$out/binary.lua"
for args in "--reload --list" "--reload"; do
  ${VOLETA_EMULATOR-} "$vmrun" $args "$out/binary.lua" > /dev/null 2> "$out/err"
  code=$?
  [ $code -eq 1 ] || fail "$args of a binary file exited with $code"
  grep -qx "attempt to load a binary chunk (mode is 't')" "$out/err" || { fail "$args of a binary file:"; cat "$out/err"; }
done
${VOLETA_EMULATOR-} "$vmrun" --reload --tokens "$out/limits.lua" > /dev/null 2>&1; [ $? -eq 2 ] || fail "--reload --tokens not a usage error"
[ $status -eq 0 ] && echo ok
exit $status
