#!/bin/sh
# SPDX-License-Identifier: MIT
# The layers of src/ include only those below them: the core nothing of the
# runs, the texts or a front end; the library's front end nothing of the
# program's, and the program's nothing of the library's.
set -u
src=$1/src
status=0

# refuse DIRECTORY INCLUDED...: DIRECTORY's sources must not include INCLUDED/.
refuse() {
  dir=$1
  shift
  for used in "$@"; do
    found=$(grep -ln "#include \"$used/" "$src/$dir"/* 2>/dev/null)
    if [ -n "$found" ]; then
      echo "$dir/ includes $used/: $found"
      status=1
    fi
  done
}

for core in common io mpeg flags locate rewrite; do refuse "$core" run scan texts cli scan_cli api; done
for runs in run scan; do refuse "$runs" texts cli scan_cli api; done
refuse texts cli scan_cli api
refuse api cli scan_cli
refuse cli api scan_cli
refuse scan_cli api
exit $status
