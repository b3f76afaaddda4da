# SPDX-License-Identifier: MIT
# Bash completion for tessik-mark: its options and their values, and the
# folders and MPEG audio and RIFF files it changes. Installed as
# completions/tessik-mark, where bash-completion loads it on the first use
# of the command.

_tessik_mark() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --jobs | --wait)
      # A number of the user's own.
      return
      ;;
    -p | -c | -o)
      mapfile -t COMPREPLY < <(compgen -W '0 1 2' -- "$cur")
      return
      ;;
    -e)
      mapfile -t COMPREPLY < <(compgen -W '0 1 2 3 4' -- "$cur")
      return
      ;;
  esac
  # After "--" every word is a path.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && break
  done
  if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-p -c -o -e --dry-run --json --jobs --wait --all -- --help --version' -- "$cur")
    return
  fi
  # Folders to change or go into, and the files that a folder's walk takes;
  # compopt fails when the function is called outside a completion.
  compopt -o filenames 2>/dev/null || true
  mapfile -t COMPREPLY < <(compgen -d -- "$cur"
    compgen -f -X '!*.[mM][pP][123aA]' -- "$cur"
    compgen -f -X '!*.[mM][pP][gG][aA]' -- "$cur"
    compgen -f -X '!*.[wW][aA][vV]' -- "$cur"
    compgen -f -X '!*.[rR][mM][pP]' -- "$cur")
}
complete -F _tessik_mark tessik-mark
