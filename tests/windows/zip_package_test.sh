#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows ZIP builds from the build folder and holds tessik.exe and,
# when the build has them, tessik-scan.exe and tessik-mark.exe, the README with its examples, the
# licence and the manual pages as HTML, and the C library (the DLL, its
# import library, a .def file and the header), and nothing else; its
# programs and the DLL import only DLLs that every Windows has, and run.
# The ZIP's examples/mark.c, built with mingw against the ZIP's header and
# import library, changes a file through the ZIP's DLL.
#   tests/windows/zip_package_test.sh BUILD_DIR VERSION OBJDUMP SCAN CC SOURCE_DIR
# SCAN is 1 when the build has tessik-scan and tessik-mark, else 0.
set -eu
build=$1
version=$2
objdump=$3
scan=$4
cc=$5
source=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
zip=$work/out/tessik-$version-win64.zip
[ -f "$zip" ] || { echo "no $(basename "$zip"): $(ls "$work/out")" >&2; exit 1; }

programs=tessik
[ "$scan" = 0 ] || programs="tessik tessik-scan tessik-mark"
library="include/tessik/tessik.h lib/libtessik.dll.a lib/tessik.def libtessik.dll"
examples=$(cd "$source/doc/examples" && for f in *; do echo "examples/$f"; done)
expected=$({ echo LICENSE; echo README.md; for p in $programs; do echo "$p.exe"; echo "$p.html"; done
  for f in $library $examples; do echo "$f"; done; } | sort | tr '\n' ' ')
listing=$(cmake -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')
[ "$listing" = "$expected" ] || { echo "the ZIP holds: $listing" >&2; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")

for p in $programs; do
  # The C runtime and the Windows API, nothing that would have to be shipped.
  dlls=$("$objdump" -p "$work/unpacked/$p.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
  [ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || { echo "$p.exe imports: $dlls" >&2; exit 1; }
  grep -q "Tessik $version" "$work/unpacked/$p.html" || { echo "$p.html lacks the version" >&2; exit 1; }
  grep -q "id=\"EXIT_STATUS\"" "$work/unpacked/$p.html" || { echo "$p.html lacks its sections" >&2; exit 1; }
done
cmp -s "$work/unpacked/LICENSE" "$(dirname "$0")/../../LICENSE" || { echo "LICENSE differs" >&2; exit 1; }

set +e
help=$("$build/wine" "$work/unpacked/tessik.exe" -h)
status=$?
set -e
[ "$status" -eq 255 ] || { echo "the packaged tessik.exe exits $status on -h" >&2; exit 1; }
# The help line is the program's fixed text, which names the release whose
# behaviour it keeps.
[ "$(printf '%s\n' "$help" | head -n 1)" = "Tessik Version 2.10" ] || { echo "help: $help" >&2; exit 1; }

dlls=$("$objdump" -p "$work/unpacked/libtessik.dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || { echo "libtessik.dll imports: $dlls" >&2; exit 1; }
for call in $(sed -n 's/^TESSIK_API .*[ *]\(tessik_[a-z_]*\)(.*/\1/p' "$source/include/tessik/tessik.h"); do
  grep -qw "$call" "$work/unpacked/lib/tessik.def" || { echo "tessik.def lacks $call" >&2; exit 1; }
done
cmp -s "$work/unpacked/include/tessik/tessik.h" "$source/include/tessik/tessik.h" || { echo "the header differs" >&2; exit 1; }
"$cc" -Wall -Werror -I"$work/unpacked/include" "$work/unpacked/examples/mark.c" "$work/unpacked/lib/libtessik.dll.a" \
  -o "$work/unpacked/mark.exe" || { echo "mark.c does not build against the ZIP" >&2; exit 1; }
cp "$source/tests/data/lame_crc.mp3" "$work/unpacked/song.mp3"
marked=$(cd "$work/unpacked" && "$build/wine" mark.exe song.mp3 | tr -d '\r')
[ "$marked" = "flag code 4 -> 8" ] || { echo "mark.exe through the ZIP's DLL prints: $marked" >&2; exit 1; }
[ "$scan" = 1 ] || exit 0
set +e
printed=$("$build/wine" "$work/unpacked/tessik-scan.exe" --version)
status=$?
set -e
[ "$status" -eq 0 ] && [ "$printed" = "tessik-scan $version" ] ||
  { echo "the packaged tessik-scan.exe exits $status on --version, printing: $printed" >&2; exit 1; }
set +e
printed=$("$build/wine" "$work/unpacked/tessik-mark.exe" --version)
status=$?
set -e
[ "$status" -eq 0 ] && [ "$printed" = "tessik-mark $version" ] ||
  { echo "the packaged tessik-mark.exe exits $status on --version, printing: $printed" >&2; exit 1; }
