#!/usr/bin/env bash
# setup_test.sh TOP
# The set-up of ./play, ./check (and --arch arm64) and .ci/run, and
# voleta_install_packages itself, on a table of machines made of stand-in
# dpkg-query, dpkg, apt-get, id, sudo, sleep, cmake and ctest commands that
# come first on PATH. Each row copies the scripts of TOP into a scratch tree
# with small package lists of its own; the stand-in cmake makes a player
# that prints one line, and stops .ci/run at its fuzz build, right after
# its set-up. Each row gives the status, the words standard error must
# hold and the apt commands called, in order.
set -u
top=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# PATH holds the stand-ins, the real tools the scripts use (linked one by
# one, so the machine's own sudo or apt never leaks in) and, on machines
# with sudo, the stand-in sudo.
bin=$tmp/bin
mkdir "$bin" "$tmp/tools" "$tmp/sudo"
for tool in bash sh env cat awk sed grep tee mktemp rm mv cp touch find mkdir dirname wc \
            tail head nproc sort tr ls chmod; do
  path=$(command -v "$tool") || { echo "no $tool on this machine" >&2; exit 1; }
  ln -s "$path" "$tmp/tools/$tool"
done

# dpkg's database: state/dpkg has a line "NAME ARCH STATUS" a package dpkg
# knows; state/arches the foreign architectures.
cat >"$bin/dpkg-query" <<EOF
#!/bin/sh
echo query >>"\$STANDIN_STATE/queries"
shift 2
status=0
for name in "\$@"; do
  if grep -q "^\$name " "\$STANDIN_STATE/dpkg"; then
    grep "^\$name " "\$STANDIN_STATE/dpkg"
  else
    echo "dpkg-query: no packages found matching \$name" >&2
    status=1
  fi
done
exit \$status
EOF
cat >"$bin/dpkg" <<EOF
#!/bin/sh
case \$1 in
  --print-architecture) echo amd64 ;;
  --print-foreign-architectures) cat "\$STANDIN_STATE/arches" ;;
  --add-architecture)
    echo "\${STANDIN_SUDO:+sudo }dpkg --add-architecture \$2" >>"\$STANDIN_STATE/calls"
    [ "\$(cat "\$STANDIN_STATE/uid")" = 0 ] || [ -n "\${STANDIN_SUDO-}" ] ||
      { echo "dpkg: error: requested operation requires superuser privilege" >&2; exit 2; }
    echo "\$2" >>"\$STANDIN_STATE/arches" ;;
esac
EOF
cat >"$bin/id" <<EOF
#!/bin/sh
cat "\$STANDIN_STATE/uid"
EOF
cat >"$tmp/sudo/sudo" <<EOF
#!/bin/sh
STANDIN_SUDO=1 exec "\$@"
EOF
cat >"$bin/sleep" <<EOF
#!/bin/sh
echo "sleep \$*" >>"\$STANDIN_STATE/sleeps"
EOF
# apt-get: records "[sudo ]apt-get COMMAND PACKAGES". state/lists_lock:
# another apt holds the lists' lock for one apt-get update; state/dpkg_lock:
# it holds dpkg's lock until an apt-get install waits for it
# (DPkg::Lock::Timeout); state/apt_fails: install finds no first package.
cat >"$bin/apt-get" <<EOF
#!/bin/sh
wait= yes= command= packages=
while [ \$# -gt 0 ]; do
  case \$1 in
    -o) case \$2 in DPkg::Lock::Timeout=[1-9]*) wait=1 ;; esac; shift ;;
    -y) yes=1 ;;
    -*) ;;
    update|install) command=\$1 ;;
    *) packages="\$packages \$1" ;;
  esac
  shift
done
echo "\${STANDIN_SUDO:+sudo }apt-get \$command\$packages" >>"\$STANDIN_STATE/calls"
if [ "\$(cat "\$STANDIN_STATE/uid")" != 0 ] && [ -z "\${STANDIN_SUDO-}" ]; then
  echo "E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission denied)" >&2
  exit 100
fi
if [ \$command = update ]; then
  if [ -e "\$STANDIN_STATE/lists_lock" ]; then
    rm "\$STANDIN_STATE/lists_lock"
    echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
    echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
    exit 100
  fi
  echo "Get:1 http://deb.debian.org/debian bookworm InRelease [151 kB]"
  echo "Reading package lists..."
  exit 0
fi
if [ -e "\$STANDIN_STATE/dpkg_lock" ]; then
  if [ -z "\$wait" ]; then
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4243 (unattended-upgr)" >&2
    exit 100
  fi
  echo "Waiting for cache lock: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4243 (unattended-upgr)..."
  rm "\$STANDIN_STATE/dpkg_lock"
fi
if [ -z "\$yes" ] || [ "\${DEBIAN_FRONTEND-}" != noninteractive ]; then
  echo "Do you want to continue? [Y/n] Abort."
  exit 1
fi
set -- \$packages
if [ -e "\$STANDIN_STATE/apt_fails" ]; then
  echo "E: Unable to locate package \$1" >&2
  exit 100
fi
for package in "\$@"; do
  case \$package in
    *:*) echo "\${package%%:*} \${package#*:} ii" ;;
    *) echo "\$package amd64 ii" ;;
  esac >>"\$STANDIN_STATE/dpkg"
  echo "Setting up \$package ..."
done
EOF
# cmake: records what it configures and builds; configuring makes the
# cache, building the player a player that prints its arguments. It stops
# at build/fuzz with status 42: .ci/run's set-up is over there.
cat >"$bin/cmake" <<EOF
#!/bin/sh
if [ "\$1" = --build ]; then
  echo "build \${2#\$STANDIN_TREE/}" >>"\$STANDIN_STATE/cmake"
  mkdir -p "\$2/player"
  printf '#!/bin/sh\necho "the player ran: \$*"\n' >"\$2/player/voleta"
  chmod +x "\$2/player/voleta"
  : >"\$2/player/data.pod"
  echo "[100%] Built target voleta"
  exit 0
fi
dir=
while [ \$# -gt 0 ]; do
  [ "\$1" = -B ] && dir=\$2
  shift
done
echo "configure \${dir#\$STANDIN_TREE/}" >>"\$STANDIN_STATE/cmake"
case \$dir in
  *build/fuzz) echo "stand-in cmake: stops at build/fuzz" >&2; exit 42 ;;
esac
mkdir -p "\$dir"
: >"\$dir/CMakeCache.txt"
echo "-- Configuring done"
EOF
cat >"$bin/ctest" <<EOF
#!/bin/sh
echo "100% tests passed, 0 tests failed out of 3"
EOF
chmod +x "$bin"/* "$tmp/sudo/sudo"

# machine NAME DIR: a scratch tree with TOP's scripts and package lists of
# its own in DIR/tree, and the state of the machine in DIR/state. "have" lists every package
# the entries ask for, installed; the machines take from it.
have="gcc amd64 ii
libfoo-dev amd64 ii
lua5.4 amd64 ii
clang amd64 ii
libclang-rt-14-dev amd64 ii
libfoo-dev arm64 ii"
machine() {
  local row=$2
  tree=$row/tree state=$row/state
  rm -rf "$row"
  mkdir -p "$tree/.ci" "$state"
  cp "$top/play" "$top/check" "$tree/"
  cp "$top/.ci/setup.sh" "$top/.ci/run" "$tree/.ci/"
  echo "gcc libfoo-dev" >"$tree/.ci/packages"
  echo "lua5.4" >"$tree/.ci/packages-test"
  echo "libfoo-dev:arm64" >"$tree/.ci/packages-arm64"
  echo 0 >"$state/uid"
  : >"$state/calls"
  : >"$state/queries"
  : >"$state/arches"
  : >"$state/cmake"
  path=$bin:$tmp/tools
  case $1 in
    nothing) echo "lua5.4 amd64 rc" >"$state/dpkg" ;;
    everything) echo "$have" >"$state/dpkg"; echo arm64 >"$state/arches" ;;
    *) grep -v '^libfoo-dev ' <<<"$have" >"$state/dpkg" ;;
  esac
  case $1 in
    sudo) echo 1000 >"$state/uid"; path=$bin:$tmp/sudo:$tmp/tools ;;
    no_sudo) echo 1000 >"$state/uid" ;;
    lock) : >"$state/lists_lock"; : >"$state/dpkg_lock" ;;
    apt_fails) : >"$state/apt_fails" ;;
  esac
}

# start ENTRY: runs it on the machine as CI would (no standard input), its
# status in $status, its output in $row/out and $row/err.
start() {
  local command row=${tree%/tree}
  case $1 in
    install) command=(bash -c 'set -euo pipefail; VOLETA_TOP=$1; . "$1/.ci/setup.sh"; voleta_install_packages' - "$tree") ;;
    play) command=("$tree/play" -x cart.vt) ;;
    check) command=("$tree/check") ;;
    arm64) command=("$tree/check" --arch arm64) ;;
    run) command=(bash "$tree/.ci/run") ;;
  esac
  (cd "$row" && PATH=$path CI=true VOLETA_CI_ARCH=none STANDIN_STATE=$state STANDIN_TREE=$tree \
     "${command[@]}" </dev/null >"$row/out" 2>"$row/err")
  status=$?
}

# Every entry on a fresh machine and on one that has everything, and on
# the other machines the entries whose paths differ there.
# machine | entry | status | words of standard error, "~" between them | apt commands, ";" between them
rows="
nothing | install | 0 | installing: gcc libfoo-dev ~ Setting up gcc | apt-get update; apt-get install gcc libfoo-dev
nothing | play | 0 | installing: gcc libfoo-dev ~ Setting up libfoo-dev ~ -- Configuring done ~ starting build/release/player/voleta | apt-get update; apt-get install gcc libfoo-dev
nothing | check | 0 | installing: gcc libfoo-dev lua5.4 ~   Setting up lua5.4 ~ installing: done ~   -- Configuring done ~ testing asan: 3 passed, 0 failed | apt-get update; apt-get install gcc libfoo-dev lua5.4
nothing | arm64 | 0 | installing: gcc libfoo-dev lua5.4 libfoo-dev:arm64 ~ testing arm64: 3 passed | dpkg --add-architecture arm64; apt-get update; apt-get install gcc libfoo-dev lua5.4 libfoo-dev:arm64
nothing | run | 42 | installing: gcc libfoo-dev lua5.4 ~ installing: clang libclang-rt-14-dev ~ stops at build/fuzz | apt-get update; apt-get install gcc libfoo-dev lua5.4; apt-get update; apt-get install clang libclang-rt-14-dev
everything | install | 0 | | 
everything | play | 0 | starting build/release/player/voleta | 
everything | check | 0 | installing: nothing missing ~ testing release: 3 passed | 
everything | run | 42 | installing: nothing missing ~ stops at build/fuzz | 
unseen | install | 0 | installing: libfoo-dev | apt-get update; apt-get install libfoo-dev
unseen | play | 0 | installing: libfoo-dev ~ starting build/release/player/voleta | apt-get update; apt-get install libfoo-dev
sudo | install | 0 | installing: libfoo-dev | sudo apt-get update; sudo apt-get install libfoo-dev
sudo | arm64 | 0 | installing: libfoo-dev libfoo-dev:arm64 | sudo dpkg --add-architecture arm64; sudo apt-get update; sudo apt-get install libfoo-dev libfoo-dev:arm64
no_sudo | install | 1 | missing packages: libfoo-dev ~ not root, and sudo is not installed ~ apt-get update && apt-get install -y --no-install-recommends libfoo-dev | 
no_sudo | play | 1 | missing packages: libfoo-dev ~ apt-get update && apt-get install -y --no-install-recommends libfoo-dev | 
no_sudo | check | 1 | installing: FAILED ~ apt-get update && apt-get install -y --no-install-recommends libfoo-dev | 
no_sudo | arm64 | 1 | not root, and sudo is not installed ~ dpkg --add-architecture arm64 | 
lock | install | 0 | Could not get lock /var/lib/apt/lists/lock ~ another apt holds its lock: waiting for it ~ Waiting for cache lock | apt-get update; apt-get update; apt-get install libfoo-dev
lock | check | 0 | another apt holds its lock: waiting for it ~ Waiting for cache lock ~ installing: done | apt-get update; apt-get update; apt-get install libfoo-dev
apt_fails | install | 1 | E: Unable to locate package libfoo-dev ~ apt-get install failed ~ missing packages: libfoo-dev | apt-get update; apt-get install libfoo-dev
apt_fails | play | 1 | E: Unable to locate package libfoo-dev ~ apt-get install failed | apt-get update; apt-get install libfoo-dev
apt_fails | run | 1 | E: Unable to locate package libfoo-dev ~ apt-get install failed | apt-get update; apt-get install libfoo-dev
"

# check_row NAME ENTRY STATUS WORDS CALLS: one row, on a machine of its
# own in $tmp/row.N; its failures, with the entry's output, on standard
# error.
check_row() {
  local name=$1 entry=$2 want_status=$3 words=$4 want_calls=$5 row="$1, $2" calls word
  machine "$name" "$tmp/row.$n"
  start "$entry"
  local out=$tmp/row.$n/out err=$tmp/row.$n/err
  [ "$status" = "$want_status" ] || fail "$row: status $status, not $want_status"
  IFS='~' read -ra wanted <<<"$words"
  for word in "${wanted[@]}"; do
    word=${word# } word=${word% }
    [ -z "$word" ] || grep -qF -- "$word" "$err" || fail "$row: standard error lacks \"$word\""
  done
  [ -n "$(echo $words)" ] || [ ! -s "$err" ] || fail "$row: standard error is not empty"
  calls=$(grep -v '^$' "$state/calls" | sed 's/ *$//' | paste -sd ';' | sed 's/;/; /g')
  [ "$calls" = "$want_calls" ] || fail "$row: apt commands \"$calls\", not \"$want_calls\""
  # Standard output is the player's alone under ./play; nothing is printed
  # there by voleta_install_packages.
  case $entry in
    play) [ "$status" != 0 ] || [ "$(cat "$out")" = "the player ran: -x cart.vt" ] ||
            fail "$row: standard output is not the player's alone: $(cat "$out")" ;;
    install) [ ! -s "$out" ] || fail "$row: standard output: $(cat "$out")" ;;
  esac
  if [ "$failed" != 0 ]; then
    echo "== $row: standard output" >&2; cat "$out" >&2
    echo "== $row: standard error" >&2; cat "$err" >&2
  fi
  return $failed
}

# check_again: a second ./play with nothing changed starts the player at
# once: no package check, no configuration, no build; a changed
# .ci/packages checks the packages again.
check_again() {
  machine everything "$tmp/again"
  start play
  : >"$state/queries"
  : >"$state/cmake"
  start play
  [ "$status" = 0 ] || fail "second ./play: status $status"
  [ ! -s "$state/queries" ] || fail "second ./play: the packages were checked"
  [ ! -s "$state/cmake" ] || fail "second ./play: cmake ran: $(cat "$state/cmake")"
  echo "gcc libfoo-dev zlib1g-dev" >"$tree/.ci/packages"
  start play
  grep -qF "installing: zlib1g-dev" "$tmp/again/err" ||
    fail "./play after .ci/packages changed: $(cat "$tmp/again/err")"
  [ -s "$state/queries" ] || fail "./play after .ci/packages changed: no package check"
  return $failed
}

# The rows run side by side, each on its own machine.
check_again 2>"$tmp/report.again" &
again=$!
n=0
pids=()
while IFS='|' read -r name entry want_status words want_calls; do
  name=$(echo $name)
  [ -n "$name" ] || continue
  n=$((n + 1))
  check_row "$name" $entry $want_status "$words" "$(echo $want_calls)" 2>"$tmp/report.$n" &
  pids+=($!)
done <<<"$rows"
for ((i = 0; i < n; i++)); do
  wait "${pids[i]}" || { failed=1; cat "$tmp/report.$((i + 1))" >&2; }
done
wait "$again" || { failed=1; cat "$tmp/report.again" >&2; }
exit $failed
