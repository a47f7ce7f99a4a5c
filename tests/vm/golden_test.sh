#!/usr/bin/env bash
# vmrun against golden files written by hand: for each NAME.lua of the
# folder, NAME.tokens holds the expected output of --tokens and NAME.list
# that of --list (addresses as ADDR); NAME.err, when present, the expected
# standard error of a run that must exit with status 1.
# Usage: golden_test.sh VMRUN GOLDEN_DIR
set -u
vmrun=$1
cd "$2" || exit 1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
for src in *.lua; do
  name=${src%.lua}
  if [ -f "$name.tokens" ]; then mode=--tokens; expected=$name.tokens
  elif [ -f "$name.list" ]; then mode=--list; expected=$name.list
  else fail "$src has no golden file"; continue
  fi
  ${VOLETA_EMULATOR-} "$vmrun" "$mode" "$src" > "$out/stdout" 2> "$out/stderr"
  code=$?
  # Listings show addresses, which differ from run to run.
  [ "$mode" = --list ] && sed -i -E 's/0x[0-9a-f]+/ADDR/g' "$out/stdout"
  diff "$out/stdout" "$expected" > "$out/diff" || { fail "$mode $src (< vmrun, > golden):"; head -20 "$out/diff"; }
  if [ -f "$name.err" ]; then
    [ $code -eq 1 ] || fail "$mode $src exited with $code, not 1"
    diff "$out/stderr" "$name.err" > /dev/null || { fail "$mode $src printed on stderr:"; cat "$out/stderr"; }
  else
    [ $code -eq 0 ] || fail "$mode $src exited with $code:"
    [ -s "$out/stderr" ] && { fail "$mode $src printed on stderr:"; cat "$out/stderr"; }
  fi
done

# Usage errors exit with status 2; a missing file is an error (1).
${VOLETA_EMULATOR-} "$vmrun" --list > /dev/null 2>&1; [ $? -eq 2 ] || fail "missing operand not a usage error"
${VOLETA_EMULATOR-} "$vmrun" --dump operators.lua > /dev/null 2>&1; [ $? -eq 2 ] || fail "unknown option not a usage error"
${VOLETA_EMULATOR-} "$vmrun" --tokens "$out/none.lua" > /dev/null 2>&1; [ $? -eq 1 ] || fail "missing file not status 1"
[ $status -eq 0 ] && echo ok
exit $status
