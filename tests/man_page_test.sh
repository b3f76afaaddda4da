#!/bin/sh
# The manual page renders with no warning and has its sections in order.
#   tests/man_page_test.sh PAGE
set -eu
page=$1
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings" >&2; exit 1; }
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
expected="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT STATUS FILES NOTES EXAMPLES SEE ALSO"
found=$(printf '%s\n' "$rendered" | grep -E '^[A-Z][A-Z ]+$' | tr '\n' ' ' | sed 's/ $//')
[ "$found" = "$expected" ] || { echo "sections: $found" >&2; exit 1; }
