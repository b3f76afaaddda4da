#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package builds from the build folder and holds the program,
# its manual page, the copyright file and the bash completion, with the
# right control fields; the copyright file is machine-readable and carries
# the text of LICENSE.
#   tests/package_test.sh BUILD_DIR SOURCE_DIR
set -eu
. "$(dirname "$0")/support/tools.sh"
need_tools dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file man:man-db
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
deb=$(ls "$work"/out/tessik_*.deb)
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tessik ] && [ "$(field Section)" = sound ] || { echo "control fields are off" >&2; exit 1; }
# A program linked statically needs no library; one linked to the C
# library depends on its package.
if file -L "$build/tessik" | grep -q "static"; then
  [ -z "$(field Depends)" ] || { echo "Depends: $(field Depends) for a static program" >&2; exit 1; }
else
  case $(field Depends) in libc6*) ;; *) echo "Depends: $(field Depends)" >&2; exit 1 ;; esac
fi
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/tessik usr/share/man/man1/tessik.1.gz usr/share/doc/tessik/copyright \
  usr/share/bash-completion/completions/tessik; do
  [ -f "$work/root/$f" ] || { echo "missing $f" >&2; exit 1; }
done
set +e
"$work/root/usr/bin/tessik" -h >/dev/null
status=$?
set -e
[ "$status" -eq 255 ] || { echo "the packaged program exits $status on -h" >&2; exit 1; }
man -l "$work/root/usr/share/man/man1/tessik.1.gz" | grep -q "EXIT STATUS"
bash -c '. "$1" && complete -p tessik' sh "$work/root/usr/share/bash-completion/completions/tessik" >/dev/null

copyright=$work/root/usr/share/doc/tessik/copyright
[ "$(head -n 1 "$copyright")" = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  { echo "the copyright file is not in the machine-readable format" >&2; exit 1; }
# The stand-alone licence paragraph, its lines unindented and " ." as blank.
licence=$(awk 'text { sub(/^ /, ""); print ($0 == "." ? "" : $0) } prev == "" && /^License: / { text = 1 } { prev = $0 }' \
  "$copyright")
[ "$licence" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] ||
  { echo "the copyright file's licence text differs from LICENSE" >&2; exit 1; }
