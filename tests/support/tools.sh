# SPDX-License-Identifier: MIT
# The shell tests' counterpart of tools.hpp, to be sourced:
#   need_tools PROGRAM:PACKAGE...
# returns when every program is on PATH. Otherwise it names the missing
# programs and the Debian packages to install, and exits 77, which ctest
# counts as skipped (SKIP_RETURN_CODE), or 1 with TESSIK_REQUIRE_ALL_TOOLS=1.
need_tools() {
  missing=
  packages=
  for tool in "$@"; do
    command -v "${tool%%:*}" >/dev/null 2>&1 && continue
    missing="$missing, ${tool%%:*}"
    case " $packages " in *" ${tool#*:} "*) ;; *) packages="$packages ${tool#*:}" ;; esac
  done
  [ -z "$missing" ] && return 0
  if [ "${TESSIK_REQUIRE_ALL_TOOLS:-}" = 1 ]; then
    echo "missing ${missing#, }: apt-get install$packages (TESSIK_REQUIRE_ALL_TOOLS=1)" >&2
    exit 1
  fi
  echo "Skipped: missing ${missing#, }: apt-get install$packages"
  exit 77
}
