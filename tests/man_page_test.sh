#!/bin/sh
# SPDX-License-Identifier: MIT
# A manual page, as configured from doc/, carries the project's version,
# renders with no warning and has its sections in order. tessik-scan's and
# tessik-mark's pages give every option of the program's help, and the keys
# of its JSON lines in their order. The library's page gives the calls, structs and statuses
# as the header declares them, and the example program doc/examples/mark.c
# with the README's pkg-config line.
#   tests/man_page_test.sh PAGE VERSION SOURCE_DIR [TESSIK_SCAN_OR_MARK]
set -eu
here=$(dirname "$0")
. "$here/support/tools.sh"
. "$here/support/readme_examples.sh"
need_tools groff:groff-base man:man-db mandoc:mandoc
page=$1
version=$2
source=$3
case $(basename "$page") in
  tessik.1)
    expected_title=".TH TESSIK 1 2026-12-25 \"Tessik $version\" \"User Commands\""
    expected="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT STATUS FILES NOTES EXAMPLES BUGS AUTHORS LICENSE SEE ALSO" ;;
  tessik-scan.1)
    expected_title=".TH TESSIK-SCAN 1 2026-12-25 \"Tessik $version\" \"User Commands\""
    expected="NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT EXIT STATUS NOTES EXAMPLES BUGS AUTHORS LICENSE SEE ALSO" ;;
  tessik-mark.1)
    expected_title=".TH TESSIK-MARK 1 2027-01-04 \"Tessik $version\" \"User Commands\""
    expected="NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT EXIT STATUS NOTES EXAMPLES BUGS AUTHORS LICENSE SEE ALSO" ;;
  libtessik.3)
    need_tools cc:gcc
    expected_title=".TH LIBTESSIK 3 2026-12-25 \"Tessik $version\" \"Library Functions Manual\""
    expected="NAME SYNOPSIS DESCRIPTION RETURN VALUE ERRORS THREAD SAFETY NOTES EXAMPLES SEE ALSO" ;;
  *) echo "no expectations for $page" >&2; exit 1 ;;
esac
title=$(grep -m 1 '^\.TH ' "$page" || true)
[ "$title" = "$expected_title" ] || { echo "title: $title" >&2; exit 1; }
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings" >&2; exit 1; }
warnings=$(mandoc -Tlint "$page" 2>&1 || true)
[ -z "$warnings" ] || { echo "mandoc warns: $warnings" >&2; exit 1; }
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
found=$(printf '%s\n' "$rendered" | grep -E '^[A-Z][A-Z ]+$' | tr '\n' ' ' | sed 's/ $//')
[ "$found" = "$expected" ] || { echo "sections: $found" >&2; exit 1; }
if [ "$(basename "$page")" = tessik-scan.1 ] || [ "$(basename "$page")" = tessik-mark.1 ]; then
  scan=$4
  # tessik-mark's lines are those of a dry run, which writes nothing; the
  # summary that follows them is named apart.
  lines() { "$scan" --json "$1" 2>/dev/null; }
  [ "$(basename "$page")" = tessik-mark.1 ] && lines() { "$scan" --dry-run -c 1 --json "$1" | head -n 1; }
  rendered=$(MANWIDTH=250 man -l "$page" 2>&1)
  options=$(printf '%s\n' "$rendered" | awk '$0 == "OPTIONS" { on = 1; next } on && /^[A-Z]/ { exit } on')
  for option in $("$scan" --help | grep -o -- ' --*[a-z][a-z]*' | sort -u); do
    printf '%s\n' "$options" | grep -q -e "^ *$option\\b" -e ", $option\\b" || { echo "OPTIONS lacks $option" >&2; exit 1; }
  done
  # The JSON keys as the page's paragraph on --json names them, first
  # mentions in order, against those of the program's line for a file and
  # for a failure.
  json=$(printf '%s\n' "$rendered" | awk '/With --json/ { on = 1 } /While standard error/ { exit } on' | tr '\n' ' ')
  same_keys() {
    keys=$(lines "$1" | grep -o '"[a-z0-9_]*":' | tr -d '":')
    named=$(printf '%s\n' "$json" | grep -o '[a-z][a-z0-9_]*' | grep -x -F "$keys" | awk '!seen[$0]++')
    [ "$named" = "$keys" ] || { echo "the page names the keys $(echo $named); the program gives $(echo $keys)" >&2; exit 1; }
  }
  same_keys "$source/tests/data/lame_cbr.mp3"
  same_keys "$source/tests/data/no such file"
fi
[ "$(basename "$page")" = libtessik.3 ] || exit 0

header=$source/include/tessik/tessik.h
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Plain text, one paragraph a line.
groff -man -Tascii -P-cbou -rLL=250n "$page" >"$work/page.txt"
section() { awk -v name="$1" '$0 == name { on = 1; next } on && /^[A-Z]/ { exit } on' "$work/page.txt"; }

# The synopsis's prototypes, every group of them up to the paragraph on
# linking, and every struct that the page lists, compile against the header
# with the same fields, of the same types at the same offsets: a call, field
# or type changed in the header and not in the page fails here. The header
# is read as a Windows compiler reads it too, for the calls of its Windows
# block.
{
  echo '#include <stddef.h>'
  section SYNOPSIS | awk '/^ *Link with/ { exit } /[^ ]/ { print }'
  awk '
    /^ *typedef struct [a-z_]+ \{$/ { name = $3; n = 0; print "typedef struct page_" name " {"; next }
    name != "" && /^ *\} [a-z_]+;$/ {
      print "} page_" name ";"
      print "_Static_assert(sizeof(page_" name ") == sizeof(" name "), \"" name "\");"
      for (i = 1; i <= n; i++) {
        f = field[i]
        print "_Static_assert(offsetof(page_" name ", " f ") == offsetof(" name ", " f ") &&"
        print "               __builtin_types_compatible_p(__typeof__(((page_" name "*)0)->" f "), __typeof__(((" name "*)0)->" f ")),"
        print "               \"" name "." f "\");"
      }
      print "/* struct " name " */"
      name = ""
      next
    }
    name != "" {
      line = $0
      sub(/\/\*.*\*\//, "", line)
      print line
      if (match(line, /\(\*[a-z_]+\)/)) {
        field[++n] = substr(line, RSTART + 2, RLENGTH - 3)
      } else {
        gsub(/\[[^]]*\]|;| +$/, "", line)
        sub(/.*[ *]/, "", line)
        field[++n] = line
      }
    }' "$work/page.txt"
} >"$work/page.c"
for windows in "" "-D_WIN32 -DTESSIK_STATIC"; do
  # shellcheck disable=SC2086 # the definitions are words of their own
  cc -std=gnu11 -Wall -Werror -fsyntax-only $windows -I"$source/include" "$work/page.c" 2>"$work/cc.log" ||
    { echo "the page's synopsis or structs differ from the header:" >&2; cat "$work/cc.log" "$work/page.c" >&2; exit 1; }
done
# Every call, struct, constant and status of the header is in the page,
# each status with its number.
synopsis=$(section SYNOPSIS)
for call in $(sed -n 's/^TESSIK_API .*[ *]\(tessik_[a-z_]*\)(.*/\1/p' "$header"); do
  case $synopsis in *"$call("*) ;; *) echo "the synopsis lacks $call" >&2; exit 1 ;; esac
done
for struct in $(sed -n 's/^typedef struct \(tessik_[a-z_]*\) {$/\1/p' "$header"); do
  grep -qx "/\* struct $struct \*/" "$work/page.c" || { echo "the page lists no struct $struct" >&2; exit 1; }
done
for name in $(sed -n 's/^ *\(TESSIK_[A-Z0-9_]*\) = [0-9].*/\1/p; s/^#define \(TESSIK_[A-Z_]*\) (-[0-9]*).*/\1/p' "$header"); do
  grep -qw "$name" "$work/page.txt" || { echo "the page lacks $name" >&2; exit 1; }
done
section ERRORS | sed -n 's/^ *\(TESSIK_[A-Z_]*\) (\(-[0-9]*\))$/\1 \2/p' >"$work/statuses"
[ -s "$work/statuses" ] || { echo "ERRORS lists no status" >&2; exit 1; }
while read -r name number; do
  grep -q "^#define $name ($number)" "$header" || { echo "$name is not ($number) in the header" >&2; exit 1; }
done <"$work/statuses"

# The example is doc/examples/mark.c, built with the README's line.
section EXAMPLES | awk '
  /^ *#include <stdio.h>$/ { indent = index($0, "#") }
  indent { line = substr($0, indent); print line; if (line == "}") exit }' >"$work/example.c"
cmp -s "$work/example.c" "$source/doc/examples/mark.c" ||
  { echo "the example differs from doc/examples/mark.c:" >&2; diff "$source/doc/examples/mark.c" "$work/example.c" >&2; exit 1; }
line=$(readme_pkg_config_line "$source/README.md")
section EXAMPLES | grep -qxF "           \$ $line" || { echo "the example is not built with: $line" >&2; exit 1; }
