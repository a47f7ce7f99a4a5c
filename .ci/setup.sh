# Sourced by ./play, ./check and .ci/run: installs the packages that are
# missing and configures and builds one build folder. .ci/packages lists
# what building and running the player needs; .ci/packages-test what the
# tests and benchmarks add.

# voleta_install_packages [PACKAGE...]: the packages given, else those of
# .ci/packages.
voleta_install_packages() {
  [ $# -eq 0 ] && set -- $(cat "$VOLETA_TOP/.ci/packages")
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -q &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${missing[@]}"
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
