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
# The lines of the prefix recipe in doc/packaging.md that tell the search
# paths, from libdir= to the end of its block (the README shows them too):
#   prefix_recipe_paths PACKAGING_MD
prefix_recipe_paths() {
  lines=$(sed -n '/^libdir=\$prefix\//,/^```$/p' "$1" | sed '/^```$/d')
  [ -n "$lines" ] || { echo "$1 has no prefix recipe" >&2; return 1; }
  printf '%s\n' "$lines"
}
