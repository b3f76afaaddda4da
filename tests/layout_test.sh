#!/bin/sh
# SPDX-License-Identifier: MIT
# Each folder of src/ includes only the folders named for it here: the
# layers below it, and within the core only the folders that its own work
# needs. A folder that is not named, or an include of a folder that its
# line does not name, fails, with the include that breaks the rule.
#   tests/layout_test.sh SOURCE_DIR
set -u
src=$1/src
status=0

# The folders that each folder of src/ may include, besides itself.
core="common io mpeg flags locate rewrite"
may_include() {
  case $1 in
    # The core, each folder on its own.
    common) echo "" ;;
    mpeg) echo "" ;;
    io) echo "common" ;;
    flags) echo "mpeg" ;;
    locate) echo "common io mpeg" ;;
    rewrite) echo "common io mpeg" ;;
    # The runs, over the core.
    run) echo "$core" ;;
    scan) echo "$core run" ;;
    # The texts, over the core; the programs' process, over the texts.
    texts) echo "$core" ;;
    console) echo "common texts" ;;
    # What a program over a collection needs beside the scan.
    collection) echo "common console" ;;
    # The front ends, none of them over another; the library's public
    # header is tessik/ of include/.
    cli) echo "$core run texts console" ;;
    scan_cli) echo "$core run scan texts console collection" ;;
    mark_cli) echo "$core run scan texts console collection" ;;
    api) echo "$core run scan texts tessik" ;;
    *) return 1 ;;
  esac
}

for dir in "$src"/*/; do
  dir=$(basename "$dir")
  if ! allowed=$(may_include "$dir"); then
    echo "src/$dir/ is no layer of tests/layout_test.sh: name the folders it may include there"
    status=1
    continue
  fi
  for file in "$src/$dir"/*; do
    # Every include of a folder: "folder/name".
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]*/' "$file" | while IFS= read -r line; do
      used=$(printf '%s\n' "$line" | sed 's/^[0-9]*:[^"]*"\([^"/]*\)\/.*/\1/')
      [ "$used" = "$dir" ] && continue
      case " $allowed " in *" $used "*) continue ;; esac
      echo "src/$dir/$(basename "$file"):${line%%:*}: ${line#*:}: $dir/ may include only: ${allowed:-nothing}"
    done
  done | grep . && status=1
done
exit $status
