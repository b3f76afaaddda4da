#!/bin/sh
# SPDX-License-Identifier: MIT
# Which tests of a build were skipped, and why: ctest lists their names at
# its end, and the reasons (a GoogleTest GTEST_SKIP message, or a shell
# test's "Skipped: ..." line) are in its log. ctest runs this after the
# tests (CTEST_CUSTOM_POST_TEST), so that every test run ends with them.
#   tests/support/skip_reasons.sh BUILD_DIR
# While the hook runs, ctest is still writing this run's log as
# LastTest.log.tmp; LastTest.log is the run before's until ctest ends.
log=$1/Testing/Temporary/LastTest.log
[ -f "$log.tmp" ] && log=$log.tmp
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  reason { print "  " name ": " $0; reason = 0 }
  /: Skipped$/ { reason = 1 }
  /^Skipped: / { print "  " name ": " substr($0, 10) }' "$log" | sort -u | {
  reasons=$(cat)
  [ -n "$reasons" ] || exit 0
  echo "Why the skipped tests were skipped:"
  printf '%s\n' "$reasons"
}
