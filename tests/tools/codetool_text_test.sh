#!/usr/bin/env bash
# codetool tokens and flatten on fixture files: the count, the token list,
# the flattened text and the refused include, with their exit statuses.
# Usage: codetool_text_test.sh CODETOOL FIXTURE_FOLDER
set -u
tool=$1
fixtures=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

out=$(${VOLETA_EMULATOR-} "$tool" tokens "$fixtures/tokens.lua") || fail "tokens exit status"
[ "$out" = "tokens: 11" ] || fail "tokens printed '$out'"

${VOLETA_EMULATOR-} "$tool" tokens --list "$fixtures/tokens.lua" > "$dir/list" || fail "tokens --list exit status"
cat > "$dir/expected" <<'LIST'
1 -995 free -- counts 3: a = -1
1 -999 free \n
2 -983 free local
2 -998 counted a
2 61 counted =
2 -997 counted -1
2 -999 free \n
3 -998 counted f
3 40 counted (
3 -998 counted x
3 41 free )
3 -995 free -- f ( x
3 -999 free \n
4 -998 counted s
4 61 counted =
4 -996 counted "#include not here"
4 -964 counted ..
4 -996 counted [[\n#include nor here]]
4 -999 free \n
tokens: 11
LIST
diff -u "$dir/expected" "$dir/list" || fail "tokens --list output"

printf 'x\xff\\y = "a\tb"' > "$dir/escaped.lua"
${VOLETA_EMULATOR-} "$tool" tokens --list "$dir/escaped.lua" > "$dir/list" || fail "tokens --list of escapes"
grep -qxF '1 -998 counted x\xff' "$dir/list" || fail "escaped name: $(cat "$dir/list")"
grep -qxF '1 -996 counted "a\tb"' "$dir/list" || fail "escaped string: $(cat "$dir/list")"
grep -qxF '1 92 counted \\' "$dir/list" || fail "escaped backslash: $(cat "$dir/list")"

${VOLETA_EMULATOR-} "$tool" flatten "$fixtures/tokens.lua" > "$dir/flat" || fail "flatten exit status"
cmp -s "$fixtures/tokens.lua" "$dir/flat" || fail "flatten changed a program without includes"

out=$(${VOLETA_EMULATOR-} "$tool" flatten "$fixtures/include.lua")
status=$?
[ $status -eq 1 ] || fail "flatten of an include exited $status"
[ "$out" = "can not #include" ] || fail "flatten of an include printed '$out'"

${VOLETA_EMULATOR-} "$tool" tokens "$dir/missing.lua" 2>/dev/null && fail "tokens of a missing file"
${VOLETA_EMULATOR-} "$tool" flatten "$dir/missing.lua" 2>/dev/null && fail "flatten of a missing file"
${VOLETA_EMULATOR-} "$tool" tokens --lost "$fixtures/tokens.lua" 2>/dev/null && fail "unknown tokens option"
echo ok
