# Read by the direction checks (". folder_sources.sh") with their arguments
# ROOT FOLDER BELOW...: goes to ROOT, makes a scratch folder $dir that goes
# on exit, and lists the .h and .cpp files under FOLDER in $dir/files.
root=$1 folder=$2
shift 2
below=$*
[ -d "$root/$folder" ] || { echo "no folder $root/$folder" >&2; exit 1; }
cd "$root" || exit 1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort >"$dir/files"
[ -s "$dir/files" ] || { echo "$folder: no source files read" >&2; exit 1; }

# Whether a top folder of ROOT is FOLDER or one of BELOW.
own_or_below() {
  [ "$1" = "$folder" ] && return 0
  for b in $below; do
    [ "$1" = "$b" ] && return 0
  done
  return 1
}
