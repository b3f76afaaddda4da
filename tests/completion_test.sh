#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completions of tessik, tessik-scan and tessik-mark, loaded into
# bash alone: the words they offer for options, their values and file names.
#   bash tests/completion_test.sh TESSIK_SCRIPT TESSIK_SCAN_SCRIPT TESSIK_MARK_SCRIPT
# No set -e: completion functions run in interactive shells, without it.
set -u
export LC_ALL=C
source "$1"
source "$2"
source "$3"
[ "$(complete -p tessik)" = "complete -F _tessik tessik" ] || { echo "tessik has no completion" >&2; exit 1; }
[ "$(complete -p tessik-scan)" = "complete -F _tessik_scan tessik-scan" ] ||
  { echo "tessik-scan has no completion" >&2; exit 1; }
[ "$(complete -p tessik-mark)" = "complete -F _tessik_mark tessik-mark" ] ||
  { echo "tessik-mark has no completion" >&2; exit 1; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub other.mp3.d && touch a.mp3 B.MP2 c.mp1 d.wav 'my song.mp3' e.txt f.mp3x g.mp4 mp3 sub/h.mp3 i.MPA j.mpga \
  k.RMP || exit 1

failed=0
# offers [PROGRAM] EXPECTED WORD...: the command line is PROGRAM (tessik
# unless given) WORD..., the last word being completed; EXPECTED is what is
# offered, sorted, one space apart.
offers() {
  local program=tessik
  if [ "$1" = tessik-scan ] || [ "$1" = tessik-mark ]; then
    program=$1
    shift
  fi
  local expected=$1
  shift
  COMP_WORDS=("$program" "$@")
  COMP_CWORD=$#
  case $program in
    tessik) _tessik ;;
    tessik-scan) _tessik_scan ;;
    *) _tessik_mark ;;
  esac
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' ')
  if [ "$got" != "$expected" ]; then
    echo "$program $*<TAB>: offers '$got', expected '$expected'" >&2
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

offers tessik-scan '-- --all --help --jobs --json --version --wait' -
offers tessik-scan '--jobs --json' --all --j
offers tessik-scan '' --jobs ''
offers tessik-scan '' --json --wait ''
offers tessik-scan 'B.MP2 a.mp3 c.mp1 d.wav i.MPA j.mpga k.RMP my song.mp3 other.mp3.d sub' --json ''

offers tessik-mark '-- --all --dry-run --help --jobs --json --version --wait -c -e -o -p' -
offers tessik-mark '--dry-run' -c 1 --d
offers tessik-mark '0 1 2' -o ''
offers tessik-mark '0 1 2 3 4' --dry-run -e ''
offers tessik-mark '' -c 1 --jobs ''
offers tessik-mark 'B.MP2 a.mp3 c.mp1 d.wav i.MPA j.mpga k.RMP my song.mp3 other.mp3.d sub' -c 1 ''
offers tessik-scan 'sub/h.mp3' --all sub/
# After "--" a word with a dash is a name.
offers tessik-scan '' -- --j
exit $failed
