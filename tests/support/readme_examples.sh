# SPDX-License-Identifier: MIT
# The README's build line for the C example doc/examples/mark.c, to be
# sourced by the shell tests that run it:
#   readme_pkg_config_line README
# prints the command in backquotes that begins with "cc mark.c", and fails
# when there is none.
readme_pkg_config_line() {
  line=$(sed -n 's/.*`\(cc mark\.c [^`]*\)`.*/\1/p' "$1")
  [ -n "$line" ] || { echo "README has no pkg-config line for mark.c" >&2; return 1; }
  printf '%s\n' "$line"
}
