#!/usr/bin/env bash
# Differential runs: every script here prints the same under vmrun and under
# Debian's lua5.2, error messages compared after their "FILE:N: " prefixes
# are stripped (the line of an uncaught error is compared as well, and the
# first line of vmrun's report only).
# Usage: run_diff.sh VMRUN DIR. Exits 77 (skipped) without lua5.2.
set -u
vmrun=$1
dir=$2
if ! command -v lua5.2 > /dev/null; then
  echo "lua5.2 is not installed (Debian package lua5.2): differential runs skipped"
  exit 77
fi
# Stock names for the dialect's coroutine and fast functions.
shim='cocreate, __coresume, costatus, yield = coroutine.create, coroutine.resume, coroutine.status, coroutine.yield
coresume, fastmax = coroutine.resume, math.max
fastnargs = function(...) return select("#", ...) end'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
status=0
cd "$dir"
for script in *.lua; do
  ${VOLETA_EMULATOR-} "$vmrun" "$script" > "$tmp/ours.out" 2> "$tmp/ours.report"
  ours_status=$?
  sed -E "s/$script:[0-9]+: //g" "$tmp/ours.out" > "$tmp/ours"
  sed -nE "1{s/$script:[0-9]+: //g;p}" "$tmp/ours.report" > "$tmp/ours.err"
  lua5.2 -e "$shim" "$script" > "$tmp/stock" 2> "$tmp/stock.err"
  stock_status=$?
  sed -E "s/$script:[0-9]+: //g" "$tmp/stock" > "$tmp/stock.out"
  # An uncaught error: stock's first line, in the runner's form.
  sed -nE "1s/^lua5.2: $script:([0-9]+): (.*)$/runtime error line \1: \2/p" "$tmp/stock.err" > "$tmp/stock.msg"
  if ! cmp -s "$tmp/ours" "$tmp/stock.out"; then
    echo "$script: output differs (< vmrun, > lua5.2)"
    diff "$tmp/ours" "$tmp/stock.out" | head -20
    status=1
  fi
  if [ "$ours_status" -ne 0 ] || [ "$stock_status" -ne 0 ]; then
    if ! cmp -s "$tmp/ours.err" "$tmp/stock.msg"; then
      echo "$script: error differs"
      echo "  vmrun:  $(head -1 "$tmp/ours.err")"
      echo "  lua5.2: $(head -1 "$tmp/stock.err")"
      status=1
    fi
  fi
done
[ $status -eq 0 ] && echo "all scripts agree with lua5.2"
exit $status
