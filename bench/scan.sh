#!/bin/sh
# SPDX-License-Identifier: MIT
# tessik-scan over a collection: FILES four-minute streams (bench/make_stream,
# each a file of its own), scanned with four threads against one, both
# pinned to the same four CPUs, warm cache. The two commands are timed in
# rounds that take one run of each in turn, the order turning every round,
# since the machine's speed drifts within seconds; the figure is the median
# over the rounds of the ratio of the two.
#
#   bench/scan.sh [BUILD_DIR]        (default: build/test)
#
# Needs hyperfine and taskset (apt-get install hyperfine util-linux).
# Environment:
#   FILES=N     files in the collection (default 1000: 3.8 GB, which the
#               page cache must hold for a warm run)
#   ROUNDS=N    rounds (default 10)
#   CPUS=LIST   the four CPUs, as taskset -c takes them (default 0-3)
#   BENCH_DIR=D where the files go (default: a fresh folder in /tmp,
#               removed afterwards)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/test}" && pwd)
scan=$build/tessik-scan
make_stream=$build/bench/make_stream
files=${FILES:-1000}
rounds=${ROUNDS:-10}
cpus=${CPUS:-0-3}
cmake --build "$build" --target tessik-scan make_stream >/dev/null
for tool in hyperfine taskset; do
  command -v $tool >/dev/null || { echo "$tool is needed: apt-get install hyperfine util-linux" >&2; exit 2; }
done

if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/tessik-scan-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
echo "# $files four-minute files in $work/collection"
"$make_stream" "$work/min4.mp3" 240 >/dev/null
mkdir -p "$work/collection"
i=0
while [ "$i" -lt "$files" ]; do
  [ -s "$work/collection/f$i.mp3" ] || cp "$work/min4.mp3" "$work/collection/f$i.mp3"
  i=$((i + 1))
done
# Every file read once, into the page cache, and the output checked: one
# line a file and the header, status 0.
lines=$("$scan" "$work/collection" | wc -l)
[ "$lines" -eq $((files + 1)) ] || { echo "tessik-scan printed $lines lines for $files files" >&2; exit 1; }

four="taskset -c $cpus $scan --jobs 4 $work/collection"
one="taskset -c $cpus $scan --jobs 1 $work/collection"
hyperfine -N --style none --warmup 1 --runs 1 "$four" "$one" >"$work/hyperfine.log" 2>&1 ||
  { cat "$work/hyperfine.log" >&2; exit 1; }
: >"$work/rounds"
r=0
while [ "$r" -lt "$rounds" ]; do
  if [ $((r % 2)) -eq 0 ]; then set -- "$four" "$one"; else set -- "$one" "$four"; fi
  hyperfine -N --style none --runs 1 --export-csv "$work/round.csv" "$@" >"$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log" >&2; exit 1; }
  # seconds of --jobs 4, then of --jobs 1
  awk -F, -v r="$r" 'NR > 1 { t[NR - 1] = $4 } END { if (r % 2) print t[2], t[1]; else print t[1], t[2] }' \
    "$work/round.csv" >>"$work/rounds"
  r=$((r + 1))
done
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
t4=$(cut -d ' ' -f 1 "$work/rounds" | median)
t1=$(cut -d ' ' -f 2 "$work/rounds" | median)
speedup=$(awk '{ print $2 / $1 }' "$work/rounds" | median)
bytes=$(du -sb "$work/collection" | cut -f 1)
echo "## tessik-scan over $files files ($bytes bytes) on CPUs $cpus, medians of $rounds rounds, warm cache"
printf '%-10s %10s %12s\n' threads seconds "MB/s"
printf '%-10s %10.3f %12.0f\n' "--jobs 1" "$t1" "$(awk -v b="$bytes" -v t="$t1" 'BEGIN { print b / t / 1e6 }')"
printf '%-10s %10.3f %12.0f\n' "--jobs 4" "$t4" "$(awk -v b="$bytes" -v t="$t4" 'BEGIN { print b / t / 1e6 }')"
echo "--jobs 4 is $(awk -v s="$speedup" 'BEGIN { printf "%.2f", s }') x as fast as --jobs 1 (goal >= 3: \
$(awk -v s="$speedup" 'BEGIN { print (s >= 3 ? "met" : "NOT MET") }'))"
