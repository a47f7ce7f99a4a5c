#!/bin/sh
# Small headless carts of the system API, one row each: the cart, the exit
# status, and its whole standard output after the RUNNING line and the
# blank line that follow it. system_runs.sh PLAYER CART_FOLDER
player=$1 carts=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
row() {
  name=$1 want=$2 expected=$3
  rm -rf "$dir/home" "$dir/desktop"
  mkdir "$dir/home" "$dir/desktop"
  timeout 120 ${VOLETA_EMULATOR-} "$player" -x "$carts/$name.lua" -home "$dir/home" -desktop "$dir/desktop" \
    >"$dir/out" 2>"$dir/err"
  status=$?
  sed '1,2d' "$dir/out" >"$dir/lines"
  printf '%s' "$expected" >"$dir/expected"
  [ -n "$expected" ] && echo >>"$dir/expected"
  if [ "$status" != "$want" ] || ! cmp -s "$dir/expected" "$dir/lines"; then
    echo "== $name: exit status $status, expected $want" >&2
    diff -u "$dir/expected" "$dir/lines" >&2
    cat "$dir/err" >&2
    failed=1
  fi
}

row load_refused 0 "hash false
clip false
clip.png false
other false
long false
dunder false
crumb [nil]
still running"

long=$(printf 'p%.0s' $(seq 1023))
row run_param 0 "run 0 param [] 0
run 1 param [again] 5
run 2 param [again] 5
run 3 param [$long] 1023
run 4 param [$long] 1023
end of run 4"

row stop 0 "before stop"
row shutdown 0 "top
update"
row unknown_word 0 "after"
row online 0 "scoresub [nil] 0
scoresub [nil] 0
bbsreq [nil]
bbsreq [nil]
radio [nil] 0
logout [nil]
login unavailable"

row screen_name 0 "saved"
[ -f "$dir/desktop/shot.png" ] || { echo "== screen_name: no shot.png on the desktop" >&2; ls -R "$dir/desktop" >&2; failed=1; }

exit $failed
