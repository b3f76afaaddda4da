#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that change mode walks a file of more than 4 GiB to its end: makes
# a stream of real frame headers from the first byte to the last (about
# 4.4 GB, deleted afterwards), sets the copyright flag, and checks the frames
# at the first offsets past 2^31 and 2^32 and the last frame.
#
#   bench/large_file.sh [BUILD_DIR]     (default: build/default)
#   LARGE_DIR=D   where the file goes (default /tmp)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
tessik=$build/tessik
make_stream=$build/bench/make_stream
# The quick build leaves the helper out: build it, and tessik, if needed.
cmake --build "$build" --target tessik make_stream >/dev/null
dir=${LARGE_DIR:-/tmp}
size=$((4 * 1024 * 1024 * 1024 + 64 * 1024 * 1024))

free_kib=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $((size / 1024 + 1048576)) ]; then
  echo "not enough space in $dir for a $size-byte file" >&2
  exit 2
fi
file=$(mktemp "$dir/tessik-large-XXXXXX")
trap 'rm -f "$file"' EXIT

offsets=$("$make_stream" "$file" --bytes "$size")
past31=$(echo "$offsets" | awk '$1 == "past31" { print $2 }')
past32=$(echo "$offsets" | awk '$1 == "past32" { print $2 }')
last=$(echo "$offsets" | awk '$1 == "last" { print $2 }')
echo "file of $(stat -c %s "$file") bytes; frames at $past31, $past32 and, the last one, $last"

header() { od -An -tx1 -j "$1" -N4 "$file" | tr -d ' \n'; }
for at in 0 "$past31" "$past32" "$last"; do
  case $(header "$at") in
    fffb9064 | fffb9264) ;;
    *) echo "no plain header at $at before the run" >&2; exit 1 ;;
  esac
done
length_before=$(stat -c %s "$file")

start=$(date +%s.%N)
set +e
out=$("$tessik" -c 1 "$file")
status=$?
set -e
end=$(date +%s.%N)
expected=$(printf 'Copyright\n  Original = No\n  New      = Yes\nFile rewrite success.')
[ "$status" -eq 12 ] || { echo "exit status $status, expected 12" >&2; exit 1; }
[ "$out" = "$expected" ] || { echo "unexpected output: $out" >&2; exit 1; }

failed=0
for at in 0 "$past31" "$past32" "$last"; do
  case $(header "$at") in
    fffb906c|fffb926c) echo "frame at $at: $(header "$at") (copyright set)" ;;
    *) echo "frame at $at: $(header "$at"), copyright NOT set" >&2; failed=1 ;;
  esac
done
[ "$(stat -c %s "$file")" -eq "$length_before" ] || { echo "the file's length changed" >&2; failed=1; }
awk -v s="$start" -v e="$end" 'BEGIN { printf "change mode took %.2f s\n", e - s }'
[ "$failed" -eq 0 ] && echo "large-file check passed"
exit "$failed"
