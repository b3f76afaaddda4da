#!/bin/sh
# SPDX-License-Identifier: MIT
# Speed and memory of tessik against the copy floor (bench/copy_floor.cpp):
# a minimal program that reads every 64 KiB block of a file and writes it
# back in place, the least that any in-place editor of an MPEG stream must
# do, since every 4 KiB page holds a frame header. Each figure is a ratio
# to the floor, the two measured side by side in the same run, on inputs
# that the script makes itself.
#
#   bench/run.sh [BUILD_DIR]        (default: build/default)
#
# Needs hyperfine, /usr/bin/time and valgrind (apt-get install hyperfine
# time valgrind); a real LAME VBR hour is added when sox and lame are
# installed. Environment:
#   RUNS=N        timed runs per command (default 10)
#   BATCH=N       files in the batch test (default 100)
#   BENCH_DIR=D   where the inputs go (default: a fresh folder in /tmp,
#                 removed afterwards); about 100 MB plus BATCH x 3.8 MB.
# Prints the figures, their ratios to the floor, the goals and whether they
# are met.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
tessik=$build/tessik
floor=$build/bench/copy_floor
make_stream=$build/bench/make_stream
runs=${RUNS:-10}
batch=${BATCH:-100}
# The quick build leaves the helpers out: build them, and tessik, if needed.
cmake --build "$build" --target tessik copy_floor make_stream >/dev/null
for tool in hyperfine valgrind; do
  command -v $tool >/dev/null || { echo "$tool is needed: apt-get install $tool" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed: apt-get install time" >&2; exit 2; }

if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/tessik-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi

echo "# inputs in $work"
frames=$("$make_stream" "$work/min4.mp3" 240 | awk '$1 == "frames" { print $2 }')
"$make_stream" "$work/hour1.mp3" 3600 >/dev/null
inputs="min4 hour1"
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
verdict() { awk -v r="$1" -v g="$2" 'BEGIN { print (r <= g ? "met" : "NOT MET") }'; }
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
instructions() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
  awk '/Collected/ { print $NF }'; }

echo
echo "## user-space instructions (callgrind), change mode on the 4-minute stream, $frames frames"
"$tessik" -c 0 "$work/min4.mp3" >/dev/null || true
t=$(instructions "$tessik" -c 1 "$work/min4.mp3")
f=$(instructions "$floor" "$work/min4.mp3")
beyond=$(awk -v t="$t" -v f="$f" -v n="$frames" 'BEGIN { printf "%.1f", (t - f) / n }')
printf 'tessik %s, copy floor %s: %s x the floor; %s a frame beyond the floor (goal <= 30: %s), %s a frame in all\n' \
  "$t" "$f" "$(ratio "$t" "$f")" "$beyond" "$(verdict "$beyond" 30)" \
  "$(awk -v t="$t" -v n="$frames" 'BEGIN { printf "%.1f", t / n }')"

echo
echo "## change mode, one flag in every frame, against the copy floor (medians of $runs runs, warm cache)"
printf '%-14s %9s %10s %10s %9s  %s\n' input size tessik floor "x floor" goal
for name in $inputs; do
  f=$work/$name.mp3
  csv=$work/$name.csv
  # Every timed run of tessik flips every frame: the prepare step sets the
  # flag back and syncs, for both commands alike, so that each run starts
  # with the file in the page cache and no writeback of an earlier run
  # under way. tessik exits with the flag code, so its non-zero statuses are
  # expected (-i).
  bench --warmup 2 --runs "$runs" --prepare "sh -c '$tessik -c 0 $f >/dev/null; sync'" --export-csv "$csv" \
    "$tessik -c 1 $f" "$floor $f"
  set -- $(medians "$csv")
  x=$(ratio "$1" "$2")
  goal=""
  case $name in hour1) goal="<= 1.05: $(verdict "$x" 1.05)" ;; esac
  printf '%-14s %8sM %9.4fs %9.4fs %9s  %s\n' "$name" "$(($(stat -c %s "$f") / 1000000))" "$1" "$2" "$x" "$goal"
done

echo
echo "## batch: $batch copies of the 4-minute file, one process per file (find -exec ... \\;)"
mkdir -p "$work/batch"
i=0
while [ "$i" -lt "$batch" ]; do
  cp "$work/min4.mp3" "$work/batch/f$i.mp3"
  i=$((i + 1))
done
csv=$work/batch.csv
bench --warmup 1 --runs 10 --prepare "sh -c \"find $work/batch -name '*.mp3' -exec $tessik -c 0 {} \\; >/dev/null; sync\"" \
  --export-csv "$csv" \
  "find $work/batch -name *.mp3 -exec $tessik -c 1 {} ;" "find $work/batch -name *.mp3 -exec $floor {} ;"
set -- $(medians "$csv")
x=$(ratio "$1" "$2")
printf 'tessik %.3fs, copy floor %.3fs: %s x the floor (goal <= 1.08: %s)\n' "$1" "$2" "$x" "$(verdict "$x" 1.08)"
rm -rf "$work/batch"

echo
echo "## peak resident memory (KiB, /usr/bin/time, lowest and highest of 7 runs)"
# One run's figure moves by a few pages with address-space randomisation,
# so each is measured several times.
peak_range() {
  i=0
  while [ "$i" -lt 7 ]; do
    case $1 in
      floor) peak_kib "$floor" "$2" ;;
      change) "$tessik" -c 0 "$2" >/dev/null || true; peak_kib "$tessik" -c 1 "$2" ;;
    esac
    i=$((i + 1))
  done | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo, hi }'
}
set -- $(peak_range floor "$work/hour1.mp3") $(peak_range change "$work/min4.mp3") \
  $(peak_range change "$work/hour1.mp3")
printf 'copy floor %s-%s, tessik on 4 minutes %s-%s, on an hour %s-%s\n' "$@"
same=$([ "$5" -le "$4" ] && [ "$6" -ge "$3" ] && echo yes || echo NO)
echo "the same on 4 minutes and on an hour: $same; highest $(ratio "$6" "$2") x the floor's"
