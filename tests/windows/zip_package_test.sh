#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows ZIP builds from the build folder and holds tessik.exe, the
# README, the licence and the manual page as HTML, and nothing else; its
# tessik.exe imports only DLLs that every Windows has, and runs.
#   tests/windows/zip_package_test.sh BUILD_DIR VERSION OBJDUMP
set -eu
build=$1
version=$2
objdump=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
zip=$work/out/tessik-$version-win64.zip
[ -f "$zip" ] || { echo "no $(basename "$zip"): $(ls "$work/out")" >&2; exit 1; }

listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
[ "$listing" = "LICENSE README.md tessik.exe tessik.html " ] || { echo "the ZIP holds: $listing" >&2; exit 1; }
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")

# The C runtime and the Windows API, nothing that would have to be shipped.
dlls=$("$objdump" -p "$work/unpacked/tessik.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort | tr '\n' ' ')
[ "$dlls" = "KERNEL32.dll msvcrt.dll " ] || { echo "tessik.exe imports: $dlls" >&2; exit 1; }

grep -q "Tessik $version" "$work/unpacked/tessik.html" || { echo "the HTML page lacks the version" >&2; exit 1; }
grep -q "id=\"EXIT_STATUS\"" "$work/unpacked/tessik.html" || { echo "the HTML page lacks its sections" >&2; exit 1; }
cmp -s "$work/unpacked/LICENSE" "$(dirname "$0")/../../LICENSE" || { echo "LICENSE differs" >&2; exit 1; }

set +e
help=$("$build/wine" "$work/unpacked/tessik.exe" -h)
status=$?
set -e
[ "$status" -eq 255 ] || { echo "the packaged tessik.exe exits $status on -h" >&2; exit 1; }
[ "$(printf '%s\n' "$help" | head -n 1)" = "Tessik Version $version" ] || { echo "help: $help" >&2; exit 1; }
