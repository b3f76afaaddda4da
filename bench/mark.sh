#!/bin/sh
# SPDX-License-Identifier: MIT
# tessik-mark over a batch of four-minute streams (bench/make_stream, copied
# with cp, so that each is a file of its own in the page cache) against one
# tessik process a file (find -exec) and the copy floor (bench/copy_floor,
# the least that reads and writes back every block of a file) run a file;
# then with four threads against one; then its dry run against
# tessik-scan. Every command is pinned to the same four CPUs. Before each
# run the flags are set back and the dirty pages written (sync), so that
# every run changes every file from a clean page cache. The commands are
# timed in rounds that take one run of each in turn, the order turning
# every round (bench/paired.sh); the figures are the medians over the
# rounds, of the times and of their ratios.
#
#   bench/mark.sh [BUILD_DIR]        (default: build/test)
#
# Needs hyperfine and taskset (apt-get install hyperfine util-linux).
# Environment:
#   BATCH=N     files in the batch (default 100: 384 MB)
#   ROUNDS=N    rounds (default 10)
#   CPUS=LIST   the four CPUs, as taskset -c takes them (default 0-3)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test}" && pwd)
batch=${BATCH:-100}
rounds=${ROUNDS:-10}
cpus=${CPUS:-0-3}
cmake --build "$build" --target tessik tessik-mark tessik-scan copy_floor make_stream >/dev/null
for tool in hyperfine taskset; do
  command -v $tool >/dev/null || { echo "$tool is needed: apt-get install hyperfine util-linux" >&2; exit 2; }
done
work=$(mktemp -d /tmp/tessik-mark-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
# bench, medians, ratio, verdict, median and paired
. "$root/bench/paired.sh"

"$build/bench/make_stream" "$work/min4.mp3" 240 >/dev/null
mkdir "$work/batch"
i=0
while [ "$i" -lt "$batch" ]; do
  cp "$work/min4.mp3" "$work/batch/f$i.mp3"
  i=$((i + 1))
done
pin="taskset -c $cpus"
mark="$pin $build/tessik-mark"
# Every file set back to copyright clear, so that the run that follows
# changes every frame of every file.
back="sh -c \"$build/tessik-mark -c 0 --jobs 4 $work/batch >/dev/null; sync\""

echo "## $batch four-minute files, copyright set in every frame (medians of $rounds paired rounds)"
set -- $(paired "$rounds" "$back" "$mark -c 1 --jobs 1 $work/batch" \
  "$pin find $work/batch -name *.mp3 -exec $build/tessik -c 1 {} ;" \
  "$pin find $work/batch -name *.mp3 -exec $build/bench/copy_floor {} ;")
x=$(printf '%.3f' "$4")
printf 'tessik-mark --jobs 1 %.3fs, one tessik a file %.3fs, the copy floor %.3fs: %s x tessik (goal <= 0.6: %s), %s x the floor\n' \
  "$1" "$2" "$3" "$x" "$(verdict "$x" 0.6)" "$(printf '%.3f' "$5")"
set -- $(paired "$rounds" "$back" "$mark -c 1 --jobs 4 $work/batch" "$mark -c 1 --jobs 1 $work/batch")
x=$(printf '%.3f' "$3")
printf 'tessik-mark --jobs 4 %.3fs, --jobs 1 %.3fs: %s x (goal <= 0.333 on four CPUs: %s)\n' "$1" "$2" "$x" \
  "$(verdict "$x" 0.333)"

echo "## the dry run against the scan, both --jobs 4 (medians of $rounds paired rounds, warm cache)"
set -- $(paired "$rounds" true "$mark --dry-run -c 1 --jobs 4 $work/batch" "$pin $build/tessik-scan --jobs 4 $work/batch")
x=$(printf '%.3f' "$3")
printf 'tessik-mark --dry-run %.3fs, tessik-scan %.3fs: %s x (goal <= 1.2: %s)\n' "$1" "$2" "$x" "$(verdict "$x" 1.2)"
