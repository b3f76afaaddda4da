#!/bin/sh
# SPDX-License-Identifier: MIT
# tessik-scan on one long file against the read floor (bench/read_floor.cpp,
# every 64 KiB block read into a buffer) and the mapped read floor
# (bench/mapped_floor.cpp read): the 1-hour stream, and a real LAME VBR hour
# whose music CRC is checked over the whole audio, when sox and lame are
# installed; then over a collection: FILES four-minute streams
# (bench/make_stream, each a file of its own), scanned with four threads
# against one, both pinned to the same four CPUs, warm cache. The two commands are timed in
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
cmake --build "$build" --target tessik-scan make_stream read_floor mapped_floor >/dev/null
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
# bench, medians, ratio, verdict, median and paired
. "$root/bench/paired.sh"

"$make_stream" "$work/hour1.mp3" 3600 >/dev/null
inputs=hour1
inputs="$inputs$(lame_vbr_hour)"
echo "## one file: tessik-scan against the read floors (medians of $rounds paired rounds, warm cache)"
printf '%-14s %9s %9s %9s %8s %9s  %s\n' input scan read mapped "x read" "x mapped" goal
for name in $inputs; do
  f=$work/$name.mp3
  set -- $(paired "$rounds" true "$scan --json $f" "$build/bench/read_floor $f" "$build/bench/mapped_floor read $f")
  x=$(printf '%.3f' "$4")
  xm=$(printf '%.3f' "$5")
  case $name in
    hour1) goal="<= 0.35 x read: $(verdict "$x" 0.35), <= 1.3 x mapped: $(verdict "$xm" 1.3)" ;;
    *) goal="<= 0.6 x read: $(verdict "$x" 0.6)" ;;
  esac
  printf '%-14s %8.4fs %8.4fs %8.4fs %8s %9s  %s\n' "$name" "$1" "$2" "$3" "$x" "$xm" "$goal"
done
echo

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
