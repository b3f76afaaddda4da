#!/bin/sh
# SPDX-License-Identifier: MIT
# The shared library exports exactly the calls that the symbol map names,
# each in its version node, and the header declares exactly those calls
# (and, for Windows alone, the calls of its Windows block):
# a call added without a node of its own, or one that leaked out of the
# C++ inside, fails here.
#   tests/symbols_test.sh LIBRARY MAP HEADER
set -eu
here=$(dirname "$0")
. "$here/support/tools.sh"
need_tools nm:binutils
library=$1
map=$2
header=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# "name@@NODE" of every defined symbol but the nodes themselves.
nm -D --defined-only "$library" | awk '$2 != "A" { print $3 }' | sed 's/@@*/ /' | sort >"$work/exported"
# "name NODE" of every global of every node of the map.
awk '
  /^[A-Z0-9_.]+ \{/ { node = $1; next }
  /global:/ { on = 1; next }
  /local:|^\}/ { on = 0; next }
  on && /^ *[a-z_]+;/ { name = $1; sub(/;/, "", name); print name, node }
' "$map" | sort >"$work/mapped"
diff "$work/mapped" "$work/exported" >"$work/diff" ||
  { echo "exported symbols differ from the map (< map, > library):" >&2; cat "$work/diff" >&2; exit 1; }
# The header's calls but those of its Windows block, which only the DLL has.
awk '/^#if defined\(_WIN32\)$/ { windows = 1 } !windows { print } windows && /^#endif/ { windows = 0 }' "$header" |
  sed -n 's/^TESSIK_API .*[ *]\(tessik_[a-z_]*\)(.*/\1/p' | sort >"$work/declared"
cut -d' ' -f1 "$work/mapped" | diff - "$work/declared" >"$work/diff" ||
  { echo "the map's calls differ from the header's (< map, > header):" >&2; cat "$work/diff" >&2; exit 1; }
