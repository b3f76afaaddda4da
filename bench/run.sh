#!/bin/sh
# SPDX-License-Identifier: MIT
# Speed and memory of tessik against cat, an in-place dd rewrite and a
# do-nothing C++ program, on inputs that the script makes itself.
#
#   bench/run.sh [BUILD_DIR]        (default: build/default)
#
# Needs hyperfine and /usr/bin/time (apt-get install hyperfine time); a real
# LAME VBR hour is added when sox and lame are installed. Environment:
#   RUNS=N        timed runs per command (default 10)
#   BATCH=N       files in the batch test (default 1000)
#   BENCH_DIR=D   where the inputs go (default: a fresh folder in /tmp,
#                 removed afterwards); about 1.2 GB plus BATCH x 3.8 MB.
# Prints the medians, their ratios, the goals and whether they are met.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
tessik=$build/tessik
noop=$build/bench/noop
make_stream=$build/bench/make_stream
runs=${RUNS:-10}
batch=${BATCH:-1000}
# The quick build leaves the helpers out: build them, and tessik, if needed.
cmake --build "$build" --target tessik noop make_stream >/dev/null
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed: apt-get install time" >&2; exit 2; }

if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/tessik-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

echo "# inputs in $work"
"$make_stream" "$work/min4.mp3" 240 >/dev/null
"$make_stream" "$work/hour1.mp3" 3600 >/dev/null
"$make_stream" "$work/hour10.mp3" 36000 >/dev/null
inputs="min4 hour1 hour10"
if command -v lame >/dev/null && command -v sox >/dev/null; then
  if [ ! -s "$work/lame_vbr_hour.mp3" ]; then
    sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 3600 sine 440 sine 660 tremolo 3 40
    lame --quiet -V 4 "$work/tone.wav" "$work/lame_vbr_hour.mp3"
    rm -f "$work/tone.wav"
  fi
  inputs="$inputs lame_vbr_hour"
fi

# hyperfine, its warnings kept out of the table; shown when it fails
bench() { hyperfine -N -i --style none "$@" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }; }
# median SECONDS of each command in a hyperfine CSV, in the order given
medians() { awk -F, 'NR > 1 { print $4 }' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT MET") }'; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

echo
echo "## change mode, one flag in every frame (medians of $runs runs, warm cache)"
printf '%-14s %9s %10s %10s %10s %9s %9s  %s\n' input size tessik cat dd "x cat" "x dd" "goal <= 1.2 x dd"
for name in $inputs; do
  f=$work/$name.mp3
  csv=$work/$name.csv
  # Every timed run flips every frame: the prepare step sets the flag back
  # and syncs, so that each run starts with the file in the page cache and
  # no writeback of an earlier run under way. tessik exits with the flag
  # code, so its non-zero statuses are expected (-i).
  bench --warmup 2 --runs "$runs" --prepare "sh -c '$tessik -c 0 $f; sync'" --export-csv "$csv" \
    "$tessik -c 1 $f" "cat $f" "dd if=$f of=$f bs=1M conv=notrunc status=none"
  set -- $(medians "$csv")
  x_dd=$(ratio "$1" "$3")
  goal=""
  case $name in hour1|hour10) goal=$(verdict "$x_dd" 1.2) ;; esac
  printf '%-14s %8sM %9.4fs %9.4fs %9.4fs %9s %9s  %s\n' "$name" "$(($(stat -c %s "$f") / 1000000))" "$1" "$2" "$3" \
    "$(ratio "$1" "$2")" "$x_dd" "$goal"
done

echo
echo "## show mode against a do-nothing C++ program (medians of $((runs * 5)) runs)"
csv=$work/show.csv
bench --warmup 5 --runs $((runs * 5)) --export-csv "$csv" "$tessik $work/min4.mp3" "$noop"
set -- $(medians "$csv")
x=$(ratio "$1" "$2")
printf 'tessik %.5fs, do-nothing %.5fs: %s x (goal <= 1.5: %s)\n' "$1" "$2" "$x" "$(verdict "$x" 1.5)"

echo
echo "## batch: $batch copies of the 4-minute file, one process per file (find -exec ... \\;)"
mkdir -p "$work/batch"
i=0
while [ "$i" -lt "$batch" ]; do
  cp "$work/min4.mp3" "$work/batch/f$i.mp3"
  i=$((i + 1))
done
csv=$work/batch.csv
# The in-place dd of every file shows what reading and rewriting each
# file's bytes costs on this machine.
bench --warmup 1 --runs 5 --prepare "sh -c \"find $work/batch -name '*.mp3' -exec $tessik -c 0 {} \\; ; sync\"" \
  --export-csv "$csv" \
  "find $work/batch -name *.mp3 -exec $tessik -c 1 {} ;" "find $work/batch -name *.mp3 -exec $noop {} ;" \
  "find $work/batch -name *.mp3 -exec dd if={} of={} bs=1M conv=notrunc status=none ;"
set -- $(medians "$csv")
x=$(ratio "$1" "$2")
printf 'tessik %.3fs, do-nothing %.3fs, dd %.3fs: %s x do-nothing (goal <= 2.5: %s), %s x dd\n' \
  "$1" "$2" "$3" "$x" "$(verdict "$x" 2.5)" "$(ratio "$1" "$3")"
rm -rf "$work/batch"

echo
echo "## peak resident memory (KiB, /usr/bin/time, lowest and highest of 7 runs)"
# One run's figure moves by a few pages with address-space randomisation,
# so each is measured several times.
peak_range() {
  i=0
  while [ "$i" -lt 7 ]; do
    if [ "$1" = change ]; then "$tessik" -c 0 "$2" >/dev/null || true; fi
    case $1 in
      noop) peak_kib "$noop" ;;
      show) peak_kib "$tessik" "$2" ;;
      change) peak_kib "$tessik" -c 1 "$2" ;;
    esac
    i=$((i + 1))
  done | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo, hi }'
}
set -- $(peak_range noop) $(peak_range show "$work/min4.mp3") $(peak_range change "$work/min4.mp3") \
  $(peak_range change "$work/hour10.mp3")
printf 'do-nothing %s-%s, show %s-%s, change 4 min %s-%s, change 10 h %s-%s\n' "$@"
same=$([ "$7" -le "$6" ] && [ "$8" -ge "$5" ] && echo met || echo "NOT MET")
within=$([ $(($8 - $2)) -le 1024 ] && echo met || echo "NOT MET")
echo "4 min and 10 h within the same range: $same; highest within 1 MiB of the do-nothing program's: $within"
