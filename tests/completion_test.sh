#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion, loaded into bash alone: the words it offers for
# options, their values and file names.
#   bash tests/completion_test.sh SCRIPT
# No set -e: completion functions run in interactive shells, without it.
set -u
export LC_ALL=C
source "$1"
[ "$(complete -p tessik)" = "complete -F _tessik tessik" ] || { echo "tessik has no completion" >&2; exit 1; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub other.mp3.d && touch a.mp3 B.MP2 c.mp1 d.wav 'my song.mp3' e.txt f.mp3x g.mp4 mp3 sub/h.mp3 || exit 1

failed=0
# offers EXPECTED WORD...: the command line is tessik WORD..., the last word
# being completed; EXPECTED is what is offered, sorted, one space apart.
offers() {
  local expected=$1
  shift
  COMP_WORDS=(tessik "$@")
  COMP_CWORD=$#
  _tessik
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [ "$got" != "$expected" ]; then
    echo "tessik $*<TAB>: offers '$got', expected '$expected'" >&2
    failed=1
  fi
}

offers '0 1 2 3 4' -e ''
offers '3' -c 1 -e 3
offers '0 1 2' -p ''
offers '0 1 2' -e 1 -o ''
offers '-H -c -e -h -o -p' -
offers '-c -e -o -p' -c 1 -
offers 'B.MP2 a.mp3 c.mp1 d.wav my song.mp3 other.mp3.d sub' ''
offers 'sub/h.mp3' -c 1 sub/
exit $failed
