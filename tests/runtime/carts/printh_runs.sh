#!/bin/sh
# printh's log files end to end, headless, in a fresh -home and -desktop:
# printh_runs.sh PLAYER CART_FOLDER
# The files of two runs against golden texts; each refused name in a run
# of its own; a name too long for the host path (nothing lands in the
# working folder); links planted in the output folder left untouched; the
# 10 MiB bound of one file.
player=$1 carts=$(cd "$2" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
fail() {
  echo "== $*" >&2
  cat "$dir/out" "$dir/err" >&2
  failed=1
}
out="$dir/home/appdata/voleta"
mkdir -p "$dir/home" "$dir/desktop" "$dir/outside" "$dir/work" "$out"
echo "outside" >"$dir/outside/x.vtl"
echo "outside" >"$dir/outside/planted"
ln -s "$dir/outside" "$out/linked"
ln -s "$dir/outside/planted" "$out/planted.vtl"

# run CART [STATUS]: a headless run from the empty working folder.
run() {
  (cd "$dir/work" && timeout 120 ${VOLETA_EMULATOR-} "$player" -x "$1" -home "$dir/home" -desktop "$dir/desktop" \
    >"$dir/out" 2>"$dir/err")
  status=$?
  [ "$status" = "${2:-0}" ] || fail "$1: exit status $status, expected ${2:-0}"
}
# same FILE TEXT: the file holds exactly the text (printf form).
same() {
  printf "$2" >"$dir/expected"
  cmp -s "$dir/expected" "$1" || { fail "$1 differs"; diff "$dir/expected" "$1" >&2; }
}

run "$carts/printh_files.lua"
run "$carts/printh_files.lua"
same "$out/log.vtl" 'x\ny\ntrue\nx\ny\ntrue\n'
same "$out/a.csv" 'second\n'
same "$dir/desktop/desk.vtl" 'd\nd\n'
same "$out/notes.txt" 't\nt\n'
same "$out/pic.png.vtl" 'p\np\n'
same "$out/zero.vtl" 'zz'
same "$dir/outside/x.vtl" 'outside\n'
same "$dir/outside/planted" 'outside\n'
[ "$(ls "$dir/outside")" = "planted
x.vtl" ] || fail "a file appeared outside"
[ -L "$out/linked" ] && [ -L "$out/planted.vtl" ] || fail "the planted links changed"
grep -qx "done" "$dir/out" || fail "the cart did not run to its end"

# Refused names stop the cart with the error and write nothing.
long=$(printf 'a%.0s' $(seq 1000))
# Bytes 128-255 are refused too ("\200x" and "x\255.txt" in the cart's text).
for name in Log ../up "a:b" "x..y" "a-b" "tab\\there" "\\200x" "x\\255.txt" "$long"; do
  printf 'printh("refused", "%s")\nprinth("not reached")\n' "$name" >"$dir/refused.lua"
  before=$(find "$dir/home/appdata" "$dir/desktop" | sort)
  run "$dir/refused.lua" 1
  grep -qx "printh: bad log file name" "$dir/out" || fail "$name: no error"
  grep -q "not reached" "$dir/out" && fail "$name: the cart went on"
  [ "$(find "$dir/home/appdata" "$dir/desktop" | sort)" = "$before" ] || fail "$name: a file was written"
done
# A name that passes the rule of root and current folder (root
# HOME/carts/) but not with the output folder (HOME/appdata/voleta/) and
# ".vtl" in front: refused too, never written under the bare name.
n=$((1008 - ${#dir} - 5))
name=$(printf 'b%.0s' $(seq $n))
printf 'printh("refused", "%s")\nprinth("not reached")\n' "$name" >"$dir/refused.lua"
run "$dir/refused.lua" 1
grep -qx "printh: bad log file name" "$dir/out" || fail "host path over 1023 bytes: no error"
[ -z "$(ls -A "$dir/work")" ] || fail "files in the working folder: $(ls -A "$dir/work")"
[ -z "$(find "$dir" -name 'bbbb*')" ] || fail "the long name was written somewhere"

# No file passes 10 MiB: three bytes fit exactly, one more does not.
head -c $((0xA00000 - 3)) /dev/zero >"$out/big.vtl"
printf 'printh("ab", "big")\nprinth("after one")\nprinth("c", "big")\nprinth("not reached")\n' >"$dir/big.lua"
run "$dir/big.lua" 1
[ "$(stat -c %s "$out/big.vtl")" = $((0xA00000)) ] || fail "big.vtl is $(stat -c %s "$out/big.vtl") bytes"
grep -qx "after one" "$dir/out" || fail "the exact fit was refused"
grep -qx "printh: too much log data (10mb max)" "$dir/out" || fail "no size error"
grep -q "not reached" "$dir/out" && fail "the cart went on past the size error"

# Without any desktop folder a desktop write is only a message.
printf 'printh("d", "desk", false, true)\nprinth("went on")\n' >"$dir/nodesk.lua"
(cd "$dir/work" && HOME= timeout 120 ${VOLETA_EMULATOR-} "$player" -x "$dir/nodesk.lua" -home "$dir/home" >"$dir/out" 2>"$dir/err")
grep -qx "went on" "$dir/out" || fail "a desktop write without a desktop stopped the cart"
[ -z "$(ls -A "$dir/work")" ] || fail "the desktop write landed in the working folder"
exit $failed
