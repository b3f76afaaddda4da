#!/bin/sh
# SPDX-License-Identifier: MIT
# The documents still lead where they say: every relative link of the
# Markdown files (the README, CONTRIBUTING.md, bench/README.md and doc/)
# and every path into the tree that they give in backquotes exists, and
# every sh or bash block of the README that no other test runs (those have
# an "example" mark before them) is at least valid shell.
#   tests/doc_check_test.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
cd "$source"
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }

for document in README.md CONTRIBUTING.md bench/README.md doc/*.md; do
  folder=$(dirname "$document")
  # Links: [text](target), but not to the web, mail or an anchor of the
  # same page; an anchor after a path is dropped.
  for target in $(grep -o '\](\([^)]*\))' "$document" | sed 's/^](\(.*\))$/\1/'); do
    case $target in http://* | https://* | mailto:* | '#'*) continue ;; esac
    path=${target%%#*}
    [ -e "$folder/$path" ] || fail "$document: the link $target leads nowhere"
  done
  # Paths into the tree in backquotes: the top-level folders of the
  # project, and nothing under build/, which the build makes. cmake/Tessik
  # is where the CMake package is installed, under the library folder.
  for path in $(grep -o '`[^` ]*`' "$document" | tr -d '`' |
    grep -E '^(\.ci|bench|cmake|completion|doc|include|python|samples|src|tests)/[A-Za-z0-9_.*/-]*$' |
    grep -v -x 'cmake/Tessik' | sort -u); do
    # A glob must match something; a plain path must exist.
    # shellcheck disable=SC2086
    set -- $path
    [ -e "$1" ] || fail "$document: $path is not in the tree"
  done
done

# The README's shell blocks that no example mark names.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v work="$work" '
  /^<!-- example: / { marked = 1; next }
  state == 0 && /^```(sh|bash)$/ {
    n++; shell = substr($0, 4); state = marked ? 2 : 1; marked = 0
    file = work "/" n "." shell; if (state == 1) printf "" >file; next }
  state != 0 && /^```/ { if (state == 1) close(file); state = 0; next }
  state == 1 { print >file; next }
  state == 2 { next }
  NF { marked = 0 }' README.md
blocks=0
for block in "$work"/*; do
  [ -e "$block" ] || continue
  blocks=$((blocks + 1))
  case $block in
    *.bash) bash -n "$block" 2>"$work/errors" || fail "README: a bash block does not parse: $(cat "$work/errors")" ;;
    *) sh -n "$block" 2>"$work/errors" || fail "README: a sh block does not parse: $(cat "$work/errors")" ;;
  esac
done
[ "$blocks" -gt 0 ] || fail "README: no unmarked sh block found, so the block reader is broken"

[ "$failures" -eq 0 ] || exit 1
echo "the documents' links and paths exist, and the README's $blocks unmarked shell blocks parse"
