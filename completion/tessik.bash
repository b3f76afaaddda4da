# SPDX-License-Identifier: MIT
# Bash completion for tessik: the option words, the values of each option and
# the names of the files it reads. Installed as completions/tessik, where
# bash-completion loads it on the first use of the command.

_tessik() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    -p | -c | -o)
      mapfile -t COMPREPLY < <(compgen -W '0 1 2' -- "$cur")
      return
      ;;
    -e)
      mapfile -t COMPREPLY < <(compgen -W '0 1 2 3 4' -- "$cur")
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    # Help is only asked for with a word of its own.
    if ((COMP_CWORD == 1)); then
      mapfile -t COMPREPLY < <(compgen -W '-p -c -o -e -h -H' -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W '-p -c -o -e' -- "$cur")
    fi
    return
  fi
  # MPEG audio and WAVE files in either letter case, and folders to go into;
  # compopt fails when the function is called outside a completion.
  compopt -o filenames 2>/dev/null || true
  mapfile -t COMPREPLY < <(compgen -d -- "$cur"
    compgen -f -X '!*.[mM][pP][123]' -- "$cur"
    compgen -f -X '!*.[wW][aA][vV]' -- "$cur")
}
complete -F _tessik tessik
