#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows ZIP builds from the build folder and holds tessik.exe and,
# when the build has it, tessik-scan.exe, the README, the licence and the
# manual pages as HTML, and nothing else; its programs import only DLLs
# that every Windows has, and run.
#   tests/windows/zip_package_test.sh BUILD_DIR VERSION OBJDUMP SCAN
# SCAN is 1 when the build has tessik-scan, else 0.
set -eu
build=$1
version=$2
objdump=$3
scan=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
zip=$work/out/tessik-$version-win64.zip
[ -f "$zip" ] || { echo "no $(basename "$zip"): $(ls "$work/out")" >&2; exit 1; }

programs=tessik
[ "$scan" = 0 ] || programs="tessik tessik-scan"
expected=$({ echo LICENSE; echo README.md; for p in $programs; do echo "$p.exe"; echo "$p.html"; done; } | sort | tr '\n' ' ')
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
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
[ "$(printf '%s\n' "$help" | head -n 1)" = "Tessik Version $version" ] || { echo "help: $help" >&2; exit 1; }
[ "$scan" = 1 ] || exit 0
set +e
printed=$("$build/wine" "$work/unpacked/tessik-scan.exe" --version)
status=$?
set -e
[ "$status" -eq 0 ] && [ "$printed" = "tessik-scan $version" ] ||
  { echo "the packaged tessik-scan.exe exits $status on --version, printing: $printed" >&2; exit 1; }
