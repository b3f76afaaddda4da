#!/bin/sh
# SPDX-License-Identifier: MIT
# tessik-mark over the batch of 4-minute files (copied with cp: the page
# cache holds them, dirty until the sync of each round's preparation)
# against one tessik process a file and the copy floor, paired, with
# --jobs 1 and --jobs 4; then --dry-run against tessik-scan.
#   bench/mark.sh [BUILD_DIR]     ROUNDS=N (default 5), BATCH=N (default 100)
set -eu
build=${1:-build/test}
rounds=${ROUNDS:-5}
batch=${BATCH:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/paired.sh"
cmake --build "$build" --target tessik tessik-mark tessik-scan copy_floor make_stream >/dev/null
tessik=$build/tessik mark=$build/tessik-mark scan=$build/tessik-scan floor=$build/bench/copy_floor
"$build/bench/make_stream" "$work/min4.mp3" 240 >/dev/null
mkdir "$work/batch"
i=0
while [ "$i" -lt "$batch" ]; do
  cp "$work/min4.mp3" "$work/batch/f$i.mp3"
  i=$((i + 1))
done
# Each round changes every file: the preparation sets the flag back.
prep="sh -c \"$mark -c 0 --jobs 4 $work/batch >/dev/null; sync\""
echo "## change: $batch files, medians of $rounds rounds"
set -- $(paired "$rounds" "$prep" "$mark -c 1 --jobs 1 $work/batch" \
  "find $work/batch -name *.mp3 -exec $tessik -c 1 {} ;" "find $work/batch -name *.mp3 -exec $floor {} ;")
printf 'tessik-mark --jobs 1 %.3fs, tessik a file %.3fs, copy floor %.3fs: %s x tessik (goal <= 0.6: %s)\n' \
  "$1" "$2" "$3" "$4" "$(verdict "$4" 0.6)"
set -- $(paired "$rounds" "$prep" "$mark -c 1 --jobs 4 $work/batch" "$mark -c 1 --jobs 1 $work/batch")
printf 'tessik-mark --jobs 4 %.3fs, --jobs 1 %.3fs: %s x (goal <= 0.333 on four cores: %s)\n' \
  "$1" "$2" "$3" "$(verdict "$3" 0.333)"
echo "## dry run against the scan, medians of $rounds rounds"
set -- $(paired "$rounds" "true" "$mark --dry-run -c 1 $work/batch" "$scan $work/batch")
printf 'tessik-mark --dry-run %.3fs, tessik-scan %.3fs: %s x (goal <= 1.2: %s)\n' "$1" "$2" "$3" "$(verdict "$3" 1.2)"
