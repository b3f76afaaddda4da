#!/bin/sh
# SPDX-License-Identifier: MIT
# Every C and C++ source of the tree is as clang-format leaves it with the
# tree's .clang-format; the differences are shown when one is not.
#   tests/format_test.sh SOURCE_DIR
set -eu
. "$(dirname "$0")/support/tools.sh"
need_tools clang-format:clang-format git:git
cd "$1"
unformatted=0
for file in $(git ls-files '*.c' '*.cpp' '*.hpp' '*.h'); do
  if ! clang-format --style=file "$file" | diff -u "$file" - >/dev/null; then
    clang-format --style=file "$file" | diff -u "$file" - || true
    unformatted=$((unformatted + 1))
  fi
done
[ "$unformatted" -eq 0 ] || { echo "$unformatted files are not formatted: clang-format -i them" >&2; exit 1; }
