#!/bin/sh
# SPDX-License-Identifier: MIT
# The documents still lead where they say: every relative link of the
# Markdown files (the README, CONTRIBUTING.md, bench/README.md and doc/)
# and every path into the tree that they give in backquotes exists, and a
# link's anchor names a heading of the document it leads to. Every sh or
# bash block of the README is at least valid shell. A block marked
# "<!-- excerpt: PATH -->" shows lines of PATH, a file that the tests run
# or check: its lines stand in PATH in the same order.
#   tests/doc_check_test.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)
cd "$source"
failures=0
fail() { echo "$*" >&2; failures=$((failures + 1)); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The anchors of a Markdown file's headings, one a line, as the forges make
# them: lower case, punctuation dropped, spaces as hyphens.
anchors() {
  sed -n 's/^#\{1,6\} \{1,\}//p' "$1" | tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

for document in README.md CONTRIBUTING.md bench/README.md doc/*.md; do
  folder=$(dirname "$document")
  # Links: [text](target), but not to the web or mail; an anchor alone is
  # one of the same page.
  for target in $(grep -o '\](\([^)]*\))' "$document" | sed 's/^](\(.*\))$/\1/'); do
    case $target in http://* | https://* | mailto:*) continue ;; esac
    path=${target%%#*}
    linked=$folder/$path
    [ -n "$path" ] || linked=$document
    [ -e "$linked" ] || { fail "$document: the link $target leads nowhere"; continue; }
    case $target in *'#'*) ;; *) continue ;; esac
    case $linked in *.md) ;; *) continue ;; esac
    anchors "$linked" | grep -qxF "${target#*#}" || fail "$document: $linked has no heading for the link $target"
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

# The README's blocks: each shell block into a file of its own, and each
# excerpt into one named after the file it shows.
awk -v work="$work" '
  /^<!-- excerpt: .* -->$/ { excerpt = $3; next }
  state == 0 && /^```/ {
    n++; state = 1; shell = ($0 == "```sh" || $0 == "```bash") ? substr($0, 4) : ""
    if (shell != "") { file = work "/" n "." shell; printf "" >file }
    if (excerpt != "") { xfile = work "/" n ".excerpt"; print excerpt >(xfile ".of"); close(xfile ".of"); printf "" >xfile }
    next }
  state == 1 && /^```/ {
    if (shell != "") close(file)
    if (excerpt != "") close(xfile)
    state = 0; shell = ""; excerpt = ""; next }
  state == 1 { if (shell != "") print >file; if (excerpt != "") print >xfile; next }
  NF { excerpt = "" }' README.md
blocks=0
for block in "$work"/*.sh "$work"/*.bash; do
  [ -e "$block" ] || continue
  blocks=$((blocks + 1))
  case $block in
    *.bash) bash -n "$block" 2>"$work/errors" || fail "README: a bash block does not parse: $(cat "$work/errors")" ;;
    *) sh -n "$block" 2>"$work/errors" || fail "README: a sh block does not parse: $(cat "$work/errors")" ;;
  esac
done
[ "$blocks" -gt 0 ] || fail "README: no sh block found, so the block reader is broken"

excerpts=0
for excerpt in "$work"/*.excerpt; do
  [ -e "$excerpt" ] || continue
  excerpts=$((excerpts + 1))
  of=$(cat "$excerpt.of")
  [ -f "$of" ] || { fail "README: an excerpt of $of, which is not in the tree"; continue; }
  [ -s "$excerpt" ] || { fail "README: the excerpt of $of is empty"; continue; }
  # Each line of the excerpt, in order, is a later line of the file.
  missing=$(awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { i++ }
    END { if (i < n) print want[i + 1] }' "$excerpt" "$of")
  [ -z "$missing" ] || fail "README: the excerpt of $of shows a line that is not there in that order: $missing"
done
[ "$excerpts" -gt 0 ] || fail "README: no excerpt found, so the excerpt reader is broken"

[ "$failures" -eq 0 ] || exit 1
echo "the documents' links, anchors and paths exist, the README's $blocks shell blocks parse and its $excerpts excerpts stand in their files"
