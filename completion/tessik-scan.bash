# SPDX-License-Identifier: MIT
# Bash completion for tessik-scan: its options, and the folders and MPEG
# audio and RIFF files it scans. Installed as completions/tessik-scan, where
# bash-completion loads it on the first use of the command.

_tessik_scan() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev= i
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --jobs | --wait)
      # A number of the user's own.
      return
      ;;
  esac
  # After "--" every word is a path.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && break
  done
  if ((i == COMP_CWORD)) && [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '--json --jobs --wait --all -- --help --version' -- "$cur")
    return
  fi
  # Folders to scan or go into, and the files that a folder's walk takes;
  # compopt fails when the function is called outside a completion.
  compopt -o filenames 2>/dev/null || true
  mapfile -t COMPREPLY < <(compgen -d -- "$cur"
    compgen -f -X '!*.[mM][pP][123aA]' -- "$cur"
    compgen -f -X '!*.[mM][pP][gG][aA]' -- "$cur"
    compgen -f -X '!*.[wW][aA][vV]' -- "$cur"
    compgen -f -X '!*.[rR][mM][pP]' -- "$cur")
}
complete -F _tessik_scan tessik-scan
