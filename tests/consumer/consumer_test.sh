#!/bin/sh
# SPDX-License-Identifier: MIT
# The library as another project meets it once installed: the examples
# doc/examples/mark.c and CMakeLists.txt, as they stand, built against the
# build installed into a temporary prefix, four ways: with the README's
# pkg-config line, with find_package(Tessik), and linked statically
# through pkg-config --static and Tessik::tessik_static. Each
# mark changes a copy of a fixture to the bytes that tessik -c 1 -o 0
# leaves, and says so.
#   tests/consumer/consumer_test.sh BUILD_DIR SOURCE_DIR LIBDIR
set -eu
here=$(dirname "$0")
. "$here/../support/tools.sh"
. "$here/../support/readme_examples.sh"
need_tools cc:gcc gcc:gcc pkg-config:pkgconf objdump:binutils man:man-db
build=$1
source=$2
libdir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture=$source/tests/data/lame_crc.mp3
fail() {
  echo "$*" >&2
  exit 1
}
quietly() {
  "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "failed: $*"; }
}

prefix=$work/prefix
quietly cmake --install "$build" --prefix "$prefix"
mkdir "$work/src"
cp "$source/doc/examples/mark.c" "$source/doc/examples/CMakeLists.txt" "$work/src/"
pkg_config_line=$(readme_pkg_config_line "$source/README.md")

# What the installed program leaves, and the flag codes that it exits with
# before and after the change.
cp "$fixture" "$work/by_program.mp3"
set +e
"$prefix/bin/tessik" "$work/by_program.mp3" >/dev/null
before=$?
"$prefix/bin/tessik" -c 1 -o 0 "$work/by_program.mp3" >/dev/null
after=$?
set -e
[ "$before" -le 31 ] && [ "$after" -le 31 ] && [ "$before" -ne "$after" ] ||
  fail "the program exits $before before and $after after the change"

# mark on a copy of the fixture: what it prints, and the bytes it leaves.
check() {
  name=$1
  shift
  cp "$fixture" "$work/$name.mp3"
  out=$("$@" "$work/$name.mp3") || fail "$name: mark failed"
  [ "$out" = "flag code $before -> $after" ] || fail "$name: mark prints: $out"
  cmp -s "$work/$name.mp3" "$work/by_program.mp3" || fail "$name: the bytes differ from the program's"
}
# Whether a program loads libtessik.so.1 at run time.
needs_shared() { objdump -p "$1" | grep -Eq "NEEDED +libtessik\.so\.1$"; }

# The README's pkg-config line, and the shared library found through
# LD_LIBRARY_PATH.
(cd "$work/src" && PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" quietly eval "$pkg_config_line")
needs_shared "$work/src/mark" || fail "pkg-config: mark does not load libtessik.so.1"
check pkg-config env LD_LIBRARY_PATH="$prefix/$libdir" "$work/src/mark"
# A static link, where --static adds what the archive needs. Without GCC's
# linker plugin, as clang and other linkers link: the archive holds
# machine code, not only GCC's link-time bytecode.
(cd "$work/src" && PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" quietly eval \
  'gcc -static -fno-use-linker-plugin mark.c $(pkg-config --static --cflags --libs tessik) -o mark_static')
! needs_shared "$work/src/mark_static" || fail "pkg-config --static: mark loads libtessik.so.1"
check pkg-config-static "$work/src/mark_static"

# The prefix recipe's search paths (doc/packaging.md; the README shows
# them), told in a shell of its own with man's default search: the
# programs, both manual pages, tessik.pc, the library and the Python
# module (when the build has it) are then found in the prefix.
recipe=$(prefix_recipe_paths "$source/doc/packaging.md")
(
  unset MANPATH
  eval "$recipe"
  [ "$(command -v tessik)" = "$prefix/bin/tessik" ] || fail "prefix recipe: tessik is $(command -v tessik)"
  for page in tessik libtessik; do
    case $(man -w "$page" 2>&1) in "$prefix/"*) ;; *) fail "prefix recipe: man $page reads $(man -w "$page" 2>&1)" ;; esac
  done
  quietly pkg-config --exists tessik
  if [ -d "$(echo "$prefix"/lib/python3*/dist-packages/tessik)" ]; then
    module=$(/usr/bin/python3 -c 'import tessik; print(tessik.__file__)' 2>&1) || fail "prefix recipe: $module"
    case $module in "$prefix/"*) ;; *) fail "prefix recipe: python3 imports tessik from $module" ;; esac
  fi
)

# The CMake package, from the installed tree moved elsewhere: it finds the
# library from its own place. The shared library is found through the
# RUNPATH that CMake gives the program.
mv "$prefix" "$work/moved"
prefix=$work/moved
quietly cmake -S "$work/src" -B "$work/shared" -DCMAKE_PREFIX_PATH="$prefix"
grep -qx "Tessik_DIR:PATH=$prefix/$libdir/cmake/Tessik" "$work/shared/CMakeCache.txt" ||
  fail "find_package(Tessik) took $(grep '^Tessik_DIR' "$work/shared/CMakeCache.txt")"
quietly cmake --build "$work/shared"
needs_shared "$work/shared/mark" || fail "Tessik::tessik: mark does not load libtessik.so.1"
check cmake "$work/shared/mark"
# The same with the static library's target, which brings the C++ runtime.
mkdir "$work/src_static"
cp "$work/src/mark.c" "$work/src_static/"
sed 's/Tessik::tessik)/Tessik::tessik_static)/' "$work/src/CMakeLists.txt" >"$work/src_static/CMakeLists.txt"
grep -q "Tessik::tessik_static" "$work/src_static/CMakeLists.txt" || fail "doc/examples/CMakeLists.txt links no Tessik::tessik"
quietly cmake -S "$work/src_static" -B "$work/static" -DCMAKE_PREFIX_PATH="$prefix"
quietly cmake --build "$work/static"
! needs_shared "$work/static/mark" || fail "Tessik::tessik_static: mark loads libtessik.so.1"
check cmake-static "$work/static/mark"
