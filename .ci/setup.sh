# Sourced by ./play, ./check and .ci/run: installs the packages that are
# missing and configures and builds one build folder. .ci/packages lists
# what building and running the player needs; .ci/packages-test what the
# tests and benchmarks add.

# voleta_install_packages [PACKAGE...]: the packages given, else those of
# .ci/packages. One dpkg-query answers for all of them, so a machine that
# has everything pays no apt run. A name without ":ARCH" means the native
# architecture's package (or an "all" one), as apt reads it.
voleta_install_packages() {
  [ $# -eq 0 ] && set -- $(cat "$VOLETA_TOP/.ci/packages")
  local missing
  missing=$({ dpkg-query -W -f='${Package} ${Architecture} ${db:Status-Abbrev}\n' \
                "${@%%:*}" 2>/dev/null || true; } |
            awk -v native="$(dpkg --print-architecture)" -v wanted="$*" '
              $3 == "ii" {
                have[$1 ":" $2] = 1
                if ($2 == native || $2 == "all") have[$1] = 1
              }
              END {
                n = split(wanted, w, " ")
                for (i = 1; i <= n; i++) if (!(w[i] in have)) printf "%s ", w[i]
              }')
  [ -z "$missing" ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "installing: ${missing% }"
  "${sudo[@]}" apt-get update -q &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends $missing
}

# voleta_test_packages: the packages of .ci/packages and .ci/packages-test,
# as words.
voleta_test_packages() {
  cat "$VOLETA_TOP/.ci/packages" "$VOLETA_TOP/.ci/packages-test"
}

# voleta_build DIR [cmake options...]
voleta_build() {
  local dir=$1; shift
  cmake -S "$VOLETA_TOP" -B "$VOLETA_TOP/$dir" "$@" &&
    cmake --build "$VOLETA_TOP/$dir" -j"$(nproc)"
}
