#!/bin/sh
# Breadcrumbs and the folder opener end to end, windowed under SDL's dummy
# drivers: crumbs_runs.sh PLAYER PODTOOL ASSETS FIXTURES
# A program folder holds a copy of the player beside a data.pod packed here:
# the player's system cart, font and interface resources (its title line
# changed to one holding quotes, "$(...)" and spaces), and the fixture carts
# from item 3 on.
player=$1 podtool=$2 assets=$3 fixtures=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
fail() {
  echo "== $*" >&2
  cat "$dir/out" "$dir/err" >&2
  failed=1
}
mkdir "$dir/prog" "$dir/home" "$dir/desktop" "$dir/interface" "$dir/bin" "$dir/work"
for f in "$assets"/interface/*; do ln -s "$f" "$dir/interface/"; done
ln -s "$assets/palette.txt" "$dir/palette.txt"
rm "$dir/interface/strings.txt"
title='the "game" $(touch pwned) `touch pwned2` x'
printf 'voleta\n0.2.6b\n%s\n' "$title" >"$dir/interface/strings.txt"
cat >"$dir/data.manifest" <<MANIFEST
0 file system.vt $assets/system.vt
1 pod interface.pod $dir/interface/interface.manifest
2 font font.pod $assets/system_font.txt
3 cart crumb_a.vt $fixtures/crumb_a.vt
4 cart crumb_b.vt $fixtures/crumb_b.vt
5 cart folder.vt $fixtures/folder.vt
MANIFEST
${VOLETA_EMULATOR-} "$podtool" pack "$dir/data.manifest" "$dir/prog/data.pod" >"$dir/out" 2>"$dir/err" ||
  { fail "podtool pack failed"; exit 1; }
cp "$player" "$dir/prog/voleta"
# The opener: records its arguments, one a line, after their count.
cat >"$dir/bin/xdg-open" <<SCRIPT
#!/bin/sh
{ echo "\$#"; for a in "\$@"; do echo "\$a"; done; } >>"$dir/opened"
SCRIPT
chmod +x "$dir/bin/xdg-open"

# run CART: the player on a cart until it shuts down; the time limit is
# only a guard against a hang, long enough for a sanitizer build on a
# loaded machine.
run() {
  (cd "$dir/work" && PATH="$dir/bin:$PATH" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    timeout 120 ${VOLETA_EMULATOR-} "$dir/prog/voleta" -run "$1" -home "$dir/home" -desktop "$dir/desktop" \
    >"$dir/out" 2>"$dir/err")
  status=$?
  [ "$status" = 0 ] || fail "$1: exit status $status"
}

run "$fixtures/crumb_a.vt"
grep -a -e '^a ' -e '^b' "$dir/out" >"$dir/lines"
cat >"$dir/expected" <<LINES
a run 0 param [] crumb [nil]
b crumb back to a param [from a]
a run 1 param [] crumb [nil]
b crumb [nil] param [again]
b: no breadcrumb
a run 2 param [] crumb [nil]
LINES
cmp -s "$dir/expected" "$dir/lines" || { fail "breadcrumb run"; diff -u "$dir/expected" "$dir/lines" >&2; }

# The folder cart, watched while it runs: no opener is left a zombie.
(cd "$dir/work" && PATH="$dir/bin:$PATH" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  exec ${VOLETA_EMULATOR-} "$dir/prog/voleta" -run "$fixtures/folder.vt" -home "$dir/home" -desktop "$dir/desktop" \
  >"$dir/out" 2>"$dir/err") &
pid=$!
n=0
until grep -q '^done' "$dir/out" 2>/dev/null; do
  n=$((n + 1))
  [ "$n" -gt 1200 ] && { kill -KILL "$pid"; fail "the folder cart did not run in 120 s"; break; }
  sleep 0.1
done
zombies=$(ps --ppid "$pid" -o stat= | grep -c Z)
[ "$zombies" = 0 ] || fail "$zombies openers left unreaped"
wait "$pid" || fail "folder cart: exit status $?"
folder="$dir/home/appdata/$title/"
count=$(grep -c -x 1 "$dir/opened")
[ "$count" = 10 ] || fail "the opener ran $count times, not 10"
[ "$(grep -v -x 1 "$dir/opened" | sort -u)" = "$folder" ] || { fail "the opener's argument"; cat "$dir/opened" >&2; }
[ -d "$folder" ] || fail "no output folder"
[ -z "$(find "$dir" -name 'pwned*')" ] || fail "a command of the title ran"
exit $failed
