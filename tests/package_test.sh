#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian packages build from the build folder, one for each part, with
# exactly their files and the right control fields: tessik, the program
# with its manual page, the copyright file, the README with its examples
# and the bash completion, and tessik-scan with its own when the build has
# it; with
# the library, libtessik1 and libtessik-dev; with the Python module,
# python3-tessik. Every package has the copyright file, machine-readable
# and carrying the text of LICENSE, and the changelog; lintian finds nothing
# in them but what their overrides say, each with its reason.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR VERSION LIBDIR LIBRARY PYTHON SCAN
# LIBRARY, PYTHON and SCAN are 1 when the build has the library, the Python
# module and tessik-scan, else 0.
set -eu
. "$(dirname "$0")/support/tools.sh"
need_tools dpkg:dpkg dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file man:man-db objdump:binutils nm:binutils lintian:lintian
build=$1
source=$2
version=$3
libdir=$4
library=$5
python=$6
scan=$7
[ "$python" = 0 ] || need_tools /usr/bin/python3:python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*" >&2
  exit 1
}
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
# The README's packages are made from the default preset's build, whose
# program package must hold tessik-scan too (configured only: what it
# installs is named in its install script).
cmake -S "$source" -B "$work/default" --preset default >"$work/default.log" 2>&1 ||
  fail "the default preset does not configure: $(cat "$work/default.log")"
grep -q '/tessik-scan"' "$work/default/cmake_install.cmake" || fail "the default preset's build installs no tessik-scan"
grep -q '/tessik-mark"' "$work/default/cmake_install.cmake" || fail "the default preset's build installs no tessik-mark"

arch=$(dpkg --print-architecture)
deb() { echo "$work/out/$1_${version}_$arch.deb"; }
packages=tessik
[ "$library" = 0 ] || packages="$packages libtessik1 libtessik-dev"
[ "$python" = 0 ] || packages="$packages python3-tessik"
made=$(cd "$work/out" && ls ./*.deb | sed 's|^\./||' | sort | tr '\n' ' ')
expected=$(for p in $packages; do basename "$(deb "$p")"; done | sort | tr '\n' ' ')
[ "$made" = "$expected" ] || fail "cpack made: $made; expected: $expected"

field() { dpkg-deb -f "$(deb "$1")" "$2"; }
# The files and links of a package, one a line, without its folders; the
# CMake targets' file of the build type as TessikTargets-CONFIG.cmake.
contents() {
  dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's|/TessikTargets-[a-z]*\.cmake$|/TessikTargets-CONFIG.cmake|' | sort
}
expect_contents() {
  package=$1
  shift
  [ "$(contents "$package")" = "$(printf '%s\n' "$@" | sort)" ] ||
    fail "$package holds:
$(contents "$package")"
}
for p in $packages; do
  [ "$(field "$p" Package)" = "$p" ] || fail "$(deb "$p") holds package $(field "$p" Package)"
  mkdir "$work/$p"
  dpkg-deb -x "$(deb "$p")" "$work/$p"
  cmp -s "$work/$p/usr/share/doc/$p/copyright" "$source/doc/copyright" || fail "$p lacks doc/copyright"
  gzip -dc "$work/$p/usr/share/doc/$p/changelog.gz" | cmp -s - "$source/doc/changelog.Debian" ||
    fail "$p lacks doc/changelog.Debian as changelog.gz"
done
# Overridden tags are shown (O:) with their reasons (N:); any other is a
# finding.
lintian --tag-display-limit 0 --show-overrides $(for p in $packages; do deb "$p"; done) >"$work/lintian.log" 2>&1 || true
findings=$(grep -E '^[EWIX]: ' "$work/lintian.log" || true)
[ -z "$findings" ] || fail "lintian: $findings"
grep -q '^O: ' "$work/lintian.log" || fail "lintian did not run: $(cat "$work/lintian.log")"

scan_files=
[ "$scan" = 0 ] || scan_files="./usr/bin/tessik-scan ./usr/share/man/man1/tessik-scan.1.gz
./usr/share/bash-completion/completions/tessik-scan ./usr/bin/tessik-mark ./usr/share/man/man1/tessik-mark.1.gz
./usr/share/bash-completion/completions/tessik-mark"
# Every example of the source tree, as the README links them.
example_files=$(cd "$source/doc/examples" && for f in *; do echo "./usr/share/doc/tessik/examples/$f"; done)
# $scan_files and $example_files unquoted: one file a word.
expect_contents tessik ./usr/bin/tessik ./usr/share/man/man1/tessik.1.gz ./usr/share/doc/tessik/copyright \
  ./usr/share/doc/tessik/README.md ./usr/share/doc/tessik/guarantees.md ./usr/share/doc/tessik/changelog.gz ./usr/share/lintian/overrides/tessik \
  ./usr/share/bash-completion/completions/tessik $scan_files $example_files
[ "$(field tessik Section)" = sound ] || fail "tessik: Section: $(field tessik Section)"
# A program linked statically needs no library; one linked to the C
# library depends on its package.
if file -L "$build/tessik" | grep -q "static"; then
  [ -z "$(field tessik Depends)" ] || fail "tessik: Depends: $(field tessik Depends) for a static program"
else
  case $(field tessik Depends) in libc6*) ;; *) fail "tessik: Depends: $(field tessik Depends)" ;; esac
fi
root=$work/tessik
set +e
"$root/usr/bin/tessik" -h >/dev/null
status=$?
set -e
[ "$status" -eq 255 ] || fail "the packaged program exits $status on -h"
man -l "$root/usr/share/man/man1/tessik.1.gz" | grep -q "EXIT STATUS"
bash -c '. "$1" && complete -p tessik' sh "$root/usr/share/bash-completion/completions/tessik" >/dev/null
if [ "$scan" = 1 ]; then
  printed=$("$root/usr/bin/tessik-scan" --version) || fail "the packaged tessik-scan fails on --version"
  [ "$printed" = "tessik-scan $version" ] || fail "the packaged tessik-scan's version: $printed"
  man -l "$root/usr/share/man/man1/tessik-scan.1.gz" | grep -q "EXIT STATUS"
  bash -c '. "$1" && complete -p tessik-scan' sh "$root/usr/share/bash-completion/completions/tessik-scan" >/dev/null
  printed=$("$root/usr/bin/tessik-mark" --version) || fail "the packaged tessik-mark fails on --version"
  [ "$printed" = "tessik-mark $version" ] || fail "the packaged tessik-mark's version: $printed"
  man -l "$root/usr/share/man/man1/tessik-mark.1.gz" | grep -q "EXIT STATUS"
  bash -c '. "$1" && complete -p tessik-mark' sh "$root/usr/share/bash-completion/completions/tessik-mark" >/dev/null
fi

copyright=$root/usr/share/doc/tessik/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "the copyright file is not in the machine-readable format"
# The stand-alone licence paragraph, its lines unindented and " ." as blank.
licence=$(awk 'text { sub(/^ /, ""); print ($0 == "." ? "" : $0) } prev == "" && /^License: / { text = 1 } { prev = $0 }' \
  "$copyright")
[ "$licence" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] || fail "the copyright file's licence text differs from LICENSE"
[ "$library" = 1 ] || exit 0

lib=./usr/$libdir
expect_contents libtessik1 "$lib/libtessik.so.1 -> libtessik.so.1.$version" "$lib/libtessik.so.1.$version" \
  ./usr/share/doc/libtessik1/copyright ./usr/share/doc/libtessik1/changelog.gz ./usr/share/lintian/overrides/libtessik1
[ "$(field libtessik1 Section)" = libs ] || fail "libtessik1: Section: $(field libtessik1 Section)"
# What dpkg-shlibdeps finds: the C and C++ runtimes.
case ", $(field libtessik1 Depends)," in *", libc6 "*", libstdc++6 "*) ;; *) fail "libtessik1: Depends: $(field libtessik1 Depends)" ;; esac
# Packages of programs linked to the library depend on this one, and
# installing it updates the cache of ldconfig.
[ "$(dpkg-deb -I "$(deb libtessik1)" shlibs)" = "libtessik 1 libtessik1 (>= $version)" ] ||
  fail "libtessik1's shlibs: $(dpkg-deb -I "$(deb libtessik1)" shlibs 2>&1)"
[ "$(dpkg-deb -I "$(deb libtessik1)" triggers)" = "activate-noawait ldconfig" ] ||
  fail "libtessik1's triggers: $(dpkg-deb -I "$(deb libtessik1)" triggers 2>&1)"
so=$work/libtessik1/usr/$libdir/libtessik.so.1
objdump -p "$so" | grep -Eq "SONAME +libtessik\.so\.1$" || fail "libtessik.so.1 has no SONAME libtessik.so.1"
others=$(nm -D --defined-only "$so" | awk '{ sub(/@.*/, "", $3) } $3 !~ /^tessik_/ && $3 !~ /^TESSIK_1(\.[0-9]+)?$/ { print $3 }')
[ -z "$others" ] || fail "libtessik.so.1 exports more than the C API: $others"

cmake_dir=$lib/cmake/Tessik
expect_contents libtessik-dev ./usr/include/tessik/tessik.h "$lib/libtessik.a" "$lib/libtessik.so -> libtessik.so.1" \
  "$lib/pkgconfig/tessik.pc" "$cmake_dir/TessikConfig.cmake" "$cmake_dir/TessikConfigVersion.cmake" \
  "$cmake_dir/TessikTargets.cmake" "$cmake_dir/TessikTargets-CONFIG.cmake" ./usr/share/man/man3/libtessik.3.gz \
  ./usr/share/doc/libtessik-dev/copyright ./usr/share/doc/libtessik-dev/changelog.gz
[ "$(field libtessik-dev Section)" = libdevel ] || fail "libtessik-dev: Section: $(field libtessik-dev Section)"
[ "$(field libtessik-dev Depends)" = "libtessik1 (= $version)" ] ||
  fail "libtessik-dev: Depends: $(field libtessik-dev Depends)"
dev=$work/libtessik-dev
cmp -s "$dev/usr/include/tessik/tessik.h" "$source/include/tessik/tessik.h" || fail "libtessik-dev's header differs"
# tessik.pc names /usr, as Debian's do, and nothing names the build.
grep -qx "prefix=/usr" "$dev/$lib/pkgconfig/tessik.pc" || fail "tessik.pc: $(grep '^prefix=' "$dev/$lib/pkgconfig/tessik.pc")"
leaks=$(grep -lF -e "$build" -e _CPack_Packages "$dev/$lib/pkgconfig/tessik.pc" "$dev/$cmake_dir"/*.cmake || true)
[ -z "$leaks" ] || fail "these name the build: $leaks"
man -l "$dev/usr/share/man/man3/libtessik.3.gz" | grep -q "RETURN VALUE"
[ "$python" = 1 ] || exit 0

# The module where Debian's python3 looks, and nothing of the library's.
modules=./usr/lib/python3/dist-packages
others=$(contents python3-tessik | grep -v -e "^$modules/" -e "^./usr/share/doc/python3-tessik/copyright$" \
  -e "^./usr/share/doc/python3-tessik/changelog.gz$" || true)
[ -z "$others" ] || fail "python3-tessik holds, outside $modules: $others"
[ "$(field python3-tessik Section)" = python ] || fail "python3-tessik: Section: $(field python3-tessik Section)"
# libtessik1 once, and the one CPython that the module is built for, as
# Debian's own modules say it.
depends=", $(field python3-tessik Depends),"
python_version=$(/usr/bin/python3 -c 'import sys; print(*sys.version_info[:2], sep=".")')
python_next=$(/usr/bin/python3 -c 'import sys; print(sys.version_info[0], sys.version_info[1] + 1, sep=".")')
[ "$(printf '%s\n' "$depends" | grep -o ' libtessik1 ([^)]*)' | tr -d ' ')" = "libtessik1(=$version)" ] &&
  printf '%s\n' "$depends" | grep -Fq ", python3 (<< $python_next), python3 (>= $python_version~)," &&
  [ "$(printf '%s\n' "$depends" | grep -o ' python3 ' | wc -l)" -eq 2 ] || fail "python3-tessik: Depends: $depends"
# Installed by dpkg into a root of the test's own, with its own database,
# the maintainer scripts run outside a chroot: the test changes nothing on
# the machine and needs no root. Debian's python3 imports the module from
# there and writes its byte code, and removing the package takes that too,
# so that no empty folder is left for an import to take as a namespace
# package.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The packages' other dependencies (the C library, python3) are the
# machine's, which that database does not list.
in_root() {
  dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless --force-depends "$@" \
    >"$work/dpkg.log" 2>&1 || fail "dpkg $*: $(cat "$work/dpkg.log")"
}
import_tessik() {
  env -u PYTHONDONTWRITEBYTECODE PYTHONPATH="$root/$modules" LD_LIBRARY_PATH="$root/usr/$libdir" \
    /usr/bin/python3 -c "import tessik; print(tessik.__file__)" 2>"$work/import.log"
}
in_root --install "$(deb libtessik1)" "$(deb python3-tessik)"
imported=$(import_tessik) || fail "python3 cannot import the installed module: $(cat "$work/import.log")"
case $imported in "$root/"*) ;; *) fail "python3 imported tessik from $imported" ;; esac
[ -d "$root/$modules/tessik/__pycache__" ] || fail "python3 wrote no byte code beside the module"
in_root --remove python3-tessik
! imported=$(import_tessik) || fail "after python3-tessik is removed, python3 imports tessik from $imported"
left=$(find "$root/$modules" -mindepth 1 2>/dev/null || true)
[ -z "$left" ] || fail "python3-tessik leaves, in $modules: $left"
