#!/bin/sh
# SPDX-License-Identifier: MIT
# The manual page, as configured from doc/tessik.1.in, carries the
# project's version, renders with no warning and has its sections in order.
#   tests/man_page_test.sh PAGE VERSION
set -eu
. "$(dirname "$0")/support/tools.sh"
need_tools groff:groff-base man:man-db
page=$1
version=$2
title=$(grep -m 1 '^\.TH ' "$page" || true)
[ "$title" = ".TH TESSIK 1 2026-12-25 \"Tessik $version\" \"User Commands\"" ] || { echo "title: $title" >&2; exit 1; }
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || { echo "groff warns: $warnings" >&2; exit 1; }
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
expected="NAME SYNOPSIS DESCRIPTION OPTIONS EXIT STATUS FILES NOTES EXAMPLES SEE ALSO"
found=$(printf '%s\n' "$rendered" | grep -E '^[A-Z][A-Z ]+$' | tr '\n' ' ' | sed 's/ $//')
[ "$found" = "$expected" ] || { echo "sections: $found" >&2; exit 1; }
