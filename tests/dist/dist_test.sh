#!/usr/bin/env bash
# dist_test.sh NAME DIST_FOLDER ARCHIVE DATA_POD CART
# The package of a Release build: dist/NAME/ holds exactly the stripped
# program (0755) and the build's data.pod (0644); the program is the ELF file
# its board needs, linked to the run-time libraries the README lists and no
# others (SDL2 is loaded when first used); unpacked from the archive
# anywhere, it finds data.pod beside itself and runs a cart headless.
set -u
name=$1 dist=$2 archive=$3 data_pod=$4 cart=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

folder=$dist/$name
[ "$(ls -A "$folder" | sort | tr '\n' ' ')" = "data.pod $name " ] ||
  fail "the folder holds: $(ls -A "$folder" | tr '\n' ' ')"
[ "$(stat -c %a "$folder/$name")" = 755 ] || fail "program mode $(stat -c %a "$folder/$name")"
[ "$(stat -c %a "$folder/data.pod")" = 644 ] || fail "data.pod mode"
cmp -s "$folder/data.pod" "$data_pod" || fail "data.pod is not the build's"

program=$folder/$name
header=$(readelf -h "$program") || fail "readelf -h"
case $name in
  voleta) class=ELF64 machine="Advanced Micro Devices X86-64" interp=/lib64/ld-linux-x86-64.so.2 ;;
  voleta_64) class=ELF64 machine=AArch64 interp=/lib/ld-linux-aarch64.so.1 ;;
  voleta_dyn) class=ELF32 machine=ARM interp=/lib/ld-linux-armhf.so.3 ;;
  *) fail "unknown program $name" ;;
esac
grep -qE "Class: +$class\$" <<<"$header" || fail "not $class"
grep -qE "Machine: +$machine\$" <<<"$header" || fail "not $machine"
if [ "$name" = voleta_dyn ]; then
  grep -qE "Flags: .*Version5 EABI.*hard-float ABI" <<<"$header" || fail "not EABI5 hard-float"
fi
readelf -l "$program" | grep -qF "[Requesting program interpreter: $interp]" ||
  fail "interpreter is not $interp"
dynamic=$(readelf -d "$program") || fail "readelf -d"
! grep -qE "\((RPATH|RUNPATH)\)" <<<"$dynamic" || fail "RPATH or RUNPATH set"
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
# SDL2 is loaded at run time, when a window or device is first opened.
! grep -qx libSDL2-2.0.so.0 <<<"$needed" || fail "SDL2 is linked at start"
grep -qF libSDL2-2.0.so.0 "$program" || fail "the program does not name SDL2"
allowed="liblodepng.so.0 libgif.so.7 liblz4.so.1 libzip.so.4 libz.so.1
libstdc++.so.6 libm.so.6 libgcc_s.so.1 libc.so.6 ld-linux-armhf.so.3 ld-linux-aarch64.so.1"
for lib in $needed; do
  grep -qwF "$lib" <<<"$allowed" || fail "links $lib"
done
! readelf -S "$program" | grep -qE "\.symtab\b" || fail "the symbol table is kept"

tar -xzf "$archive" -C "$tmp" || fail "the archive does not unpack"
[ "$(cd "$tmp" && find . -mindepth 1 | sort)" = "$(printf '%s\n' "./$name" "./$name/$name" "./$name/data.pod" | sort)" ] ||
  fail "the archive holds: $(cd "$tmp" && find . | tr '\n' ' ')"
mkdir "$tmp/home" "$tmp/desktop"
cp "$cart" "$tmp/cart.lua"
out=$(cd "$tmp" && timeout 120 ${VOLETA_EMULATOR-} "./$name/$name" -x cart.lua -home "$tmp/home" \
        -desktop "$tmp/desktop" -pixel_perfect 0 2>/dev/null)
status=$?
[ $status -eq 0 ] || fail "the unpacked program ended with status $status: $out"
grep -qxF "hello from the package" <<<"$out" || fail "no printh line: $out"
grep -qxF "42" <<<"$out" || fail "no print line: $out"
# The Raspberry Pi programs look for the rpi video driver, which Debian's
# SDL2 does not have; the desktop program never does.
if [ "$name" = voleta ]; then
  ! grep -qE "rpi video driver|forcing driver to rpi" "$tmp/home/log.txt" ||
    fail "the desktop program looked for the rpi driver"
else
  grep -qF "rpi video driver not available" "$tmp/home/log.txt" || fail "no driver line in the log"
fi
exit 0
