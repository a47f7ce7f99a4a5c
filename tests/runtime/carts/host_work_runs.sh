#!/bin/sh
# Calls that would freeze the player for many seconds return within a
# bounded amount of host CPU: host_work_runs.sh PLAYER CART CPU_SECONDS
# TEXT..., texts its output must hold.
# The run gets a CPU-time limit (the system ends a run that passes it),
# far above what it needs and far below what the whole counts took; three
# times that under an emulator, where the run takes some 14 times longer.
player=$1 cart=$2 seconds=$3
shift 3
[ -n "${VOLETA_EMULATOR-}" ] && seconds=$((seconds * 3))
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/home" "$dir/desktop"
(ulimit -t "$seconds" && exec ${VOLETA_EMULATOR-} "$player" -x "$cart" -home "$dir/home" \
  -desktop "$dir/desktop") >"$dir/out" 2>"$dir/err"
status=$?
cat "$dir/out"
fail() {
  echo "$*" >&2
  cat "$dir/err" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit status $status"
for text in "$@"; do
  grep -qF -- "$text" "$dir/out" || fail "missing: $text"
done
exit 0
