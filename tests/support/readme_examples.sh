# SPDX-License-Identifier: MIT
# The README's examples, to be sourced by the shell tests that run them:
#   readme_example README NAME
# prints the code block that follows the line "<!-- example: NAME -->",
# without its fences, and fails when there is no such block.
readme_example() {
  awk -v mark="<!-- example: $2 -->" '
    $0 == mark { state = 1; next }
    state == 1 && /^```/ { state = 2; next }
    state == 2 && /^```/ { closed = 1; exit }
    state == 2 { print }
    END { exit closed ? 0 : 1 }' "$1" || { echo "README has no example $2" >&2; return 1; }
}

# The README's pkg-config line for mark.c, the command in backquotes that
# begins with "cc mark.c".
readme_pkg_config_line() {
  line=$(sed -n 's/.*`\(cc mark\.c [^`]*\)`.*/\1/p' "$1")
  [ -n "$line" ] || { echo "README has no pkg-config line for mark.c" >&2; return 1; }
  printf '%s\n' "$line"
}
