# Sourced by ./play, ./check and .ci/run: finds and installs the packages
# that are missing. .ci/packages lists
# what building and running the player needs; .ci/packages-test what the
# tests and benchmarks add. Everything these functions print goes to
# standard error, so ./play's standard output stays the player's.

# How long apt waits for another apt (a first-boot upgrade, say) to let go
# of its locks, in seconds.
voleta_lock_wait=600

# voleta_missing_packages PACKAGE...: prints those of the packages given
# that are not installed, as one line of words (nothing when none is).
# One dpkg-query answers for all of them, so a machine that has everything
# pays no apt run; a package dpkg has never seen counts as missing (dpkg-query
# exits 1 for it). A name without ":ARCH" means the native architecture's
# package (or an "all" one), as apt reads it.
voleta_missing_packages() {
  { dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n' \
      "${@%%:*}" 2>/dev/null || true; } |
    awk -v native="$(dpkg --print-architecture)" -v wanted="$*" '
      $3 == "ii" {
        have[$1 ":" $2] = 1
        if ($2 == native || $2 == "all") have[$1] = 1
      }
      END {
        n = split(wanted, w, " ")
        for (i = 1; i <= n; i++) if (!(w[i] in have)) line = line (line == "" ? "" : " ") w[i]
        if (line != "") print line
      }'
}

# voleta_root COMMAND: sets voleta_sudo to what runs a command as root
# (nothing for root, else sudo); without sudo, says on standard error what
# to run as root instead (COMMAND) and returns 1.
voleta_root() {
  voleta_sudo=()
  [ "$(id -u)" -eq 0 ] && return 0
  if command -v sudo >/dev/null 2>&1; then
    voleta_sudo=(sudo)
    return 0
  fi
  {
    echo "this is not root, and sudo is not installed: as root, run"
    echo "  $1"
    echo "then start this again"
  } >&2
  return 1
}

# voleta_apt ARG...: apt-get ARG... as root (voleta_sudo), its lines on
# standard error. When another apt holds a lock it waits for it, saying so:
# apt itself waits for dpkg's lock (DPkg::Lock::Timeout), and a failure on
# any other lock (apt-get update's lists) is tried again every 5 s, for at
# most voleta_lock_wait seconds in all.
voleta_apt() {
  local - out status start=$SECONDS
  set -o pipefail
  out=$(mktemp) || return 1
  while :; do
    status=0
    "${voleta_sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -q -o DPkg::Lock::Timeout="$voleta_lock_wait" "$@" 2>&1 | tee "$out" >&2 ||
      status=$?
    if [ "$status" -ne 0 ] && grep -q 'Could not get lock' "$out" &&
         [ $((SECONDS - start)) -lt "$voleta_lock_wait" ]; then
      echo "another apt holds its lock: waiting for it ($((SECONDS - start)) s of at most $voleta_lock_wait s)" >&2
      sleep 5
      continue
    fi
    rm -f "$out"
    return "$status"
  done
}

# voleta_apt_install PACKAGE...: installs the packages with apt, as root or
# through sudo; on failure says on standard error what failed (after apt's
# own error lines) and what to do, and returns non-zero.
voleta_apt_install() {
  local line="apt-get update && apt-get install -y --no-install-recommends $*"
  voleta_root "$line" || {
    echo "missing packages: $*" >&2
    return 1
  }
  if ! voleta_apt update; then
    {
      echo "apt-get update failed (its errors are above): check the network and /etc/apt/sources.list*, then start this again"
      echo "missing packages: $*"
    } >&2
    return 1
  fi
  if ! voleta_apt install -y --no-install-recommends "$@"; then
    {
      echo "apt-get install failed (its errors are above); missing packages: $*"
      echo "once apt works again, install them with: ${voleta_sudo[*]}${voleta_sudo:+ }$line"
    } >&2
    return 1
  fi
}

# voleta_install_packages [PACKAGE...]: installs those of the packages
# given, else of .ci/packages, that are missing, saying "installing: ..."
# first; apt's own lines show its progress. Status 0 when nothing is
# missing or all of it was installed.
voleta_install_packages() {
  [ $# -eq 0 ] && set -- $(cat "$VOLETA_TOP/.ci/packages")
  local missing
  missing=$(voleta_missing_packages "$@")
  [ -z "$missing" ] && return 0
  echo "installing: $missing" >&2
  voleta_apt_install $missing
}

# voleta_test_packages: the packages of .ci/packages and .ci/packages-test,
# as words.
voleta_test_packages() {
  cat "$VOLETA_TOP/.ci/packages" "$VOLETA_TOP/.ci/packages-test"
}
