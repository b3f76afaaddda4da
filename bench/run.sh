#!/bin/sh
# SPDX-License-Identifier: MIT
# Speed and memory of tessik against its floors, each a minimal program
# that does what every page of an MPEG stream needs at the least (every
# 4 KiB page holds a frame header): the copy floor (bench/copy_floor.cpp)
# reads every 64 KiB block of a file and writes it back in place, the
# reference of the figures before the walk into mapped pages; the mapped
# floors (bench/mapped_floor.cpp) populate a shared mapping 512 KiB at a
# time, for writing or for reading, touch every page and let the pages go
# 2 MiB at a time, as the walk does; the read floor (bench/read_floor.cpp) reads every block and does
# nothing else. Each figure is a ratio to a floor, the commands measured
# side by side in the same run, on inputs that the script makes itself. The floor is linked as tessik is
# (statically where the toolchain can), so that a ratio measures the work;
# the batch is also timed against the floor linked to the shared C library,
# and every input against bench/size_look_floor.cpp, the floor that looks at
# the file's size before each write, as tessik does.
#
#   bench/run.sh [BUILD_DIR]        (default: build/default)
#
# Needs hyperfine, /usr/bin/time and valgrind (apt-get install hyperfine
# time valgrind); a real LAME VBR hour is added when sox and lame are
# installed. Environment:
#   ROUNDS=N      rounds of one timed run of each command (default 30; the
#                 batch takes a third of them)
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
floor_shared=$build/bench/copy_floor_shared
look=$build/bench/size_look_floor
mapped=$build/bench/mapped_floor
read_floor=$build/bench/read_floor
make_stream=$build/bench/make_stream
rounds=${ROUNDS:-30}
batch_rounds=$((rounds / 3 > 0 ? rounds / 3 : 1))
batch=${BATCH:-100}
# The quick build leaves the helpers out: build them, and tessik, if needed.
cmake --build "$build" --target tessik copy_floor copy_floor_shared size_look_floor mapped_floor read_floor make_stream \
  >/dev/null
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

# bench, medians, ratio, verdict, median and paired
. "$root/bench/paired.sh"

echo "# inputs in $work"
frames=$("$make_stream" "$work/min4.mp3" 240 | awk '$1 == "frames" { print $2 }')
"$make_stream" "$work/hour1.mp3" 3600 >/dev/null
inputs="min4 hour1"
inputs="$inputs$(lame_vbr_hour)"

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
echo "## change mode, one flag in every frame, against the floors (medians of $rounds rounds, warm cache)"
# "mapped": bench/mapped_floor.cpp write, "size look": bench/size_look_floor.cpp,
# each also as a ratio to the copy floor.
printf '%-14s %6s %9s %9s %9s %8s %9s %7s %9s  %s\n' input size tessik copy mapped "x copy" "x mapped" \
  "mapped" "size look" goal
for name in $inputs; do
  f=$work/$name.mp3
  # Every timed run of tessik flips every frame: the prepare step sets the
  # flag back and syncs, for every command alike, so that each run starts
  # with the file in the page cache and no writeback of an earlier run
  # under way. tessik exits with the flag code, so its non-zero statuses are
  # expected (-i).
  set -- $(paired "$rounds" "sh -c '$tessik -c 0 $f >/dev/null; sync'" "$tessik -c 1 $f" "$floor $f" "$mapped write $f 512 2048" \
    "$look $f")
  x=$(printf '%.3f' "$5")
  xm=$(printf '%.3f' "$6")
  goal=""
  case $name in
    hour1) goal="<= 0.55 x copy: $(verdict "$x" 0.55), <= 1.15 x mapped: $(verdict "$xm" 1.15)" ;;
    lame_vbr_hour) goal="<= 0.65 x copy: $(verdict "$x" 0.65), <= 1.15 x mapped: $(verdict "$xm" 1.15)" ;;
  esac
  printf '%-14s %5sM %8.4fs %8.4fs %8.4fs %8s %9s %7.3f %9.3f  %s\n' "$name" "$(($(stat -c %s "$f") / 1000000))" \
    "$1" "$2" "$3" "$x" "$xm" "$8" "$9" "$goal"
done

echo
echo "## reading every page: the mapped read floor against the read floor (medians of $rounds rounds, warm cache)"
printf '%-14s %9s %9s %9s\n' input read mapped "x read"
for name in $inputs; do
  f=$work/$name.mp3
  set -- $(paired "$rounds" "true" "$mapped read $f 512 2048" "$read_floor $f")
  printf '%-14s %8.4fs %8.4fs %9.3f\n' "$name" "$2" "$1" "$3"
done

echo
echo "## batch: $batch copies of the 4-minute file, one process per file (find -exec ... \\;), medians of $batch_rounds rounds"
mkdir -p "$work/batch"
i=0
while [ "$i" -lt "$batch" ]; do
  cp "$work/min4.mp3" "$work/batch/f$i.mp3"
  i=$((i + 1))
done
set -- $(paired "$batch_rounds" "sh -c \"find $work/batch -name '*.mp3' -exec $tessik -c 0 {} \\; >/dev/null; sync\"" \
  "find $work/batch -name *.mp3 -exec $tessik -c 1 {} ;" "find $work/batch -name *.mp3 -exec $floor {} ;" \
  "find $work/batch -name *.mp3 -exec $mapped write {} 512 2048 ;" "find $work/batch -name *.mp3 -exec $floor_shared {} ;" \
  "find $work/batch -name *.mp3 -exec $look {} ;")
x=$(printf '%.3f' "$6")
xm=$(printf '%.3f' "$7")
printf 'tessik %.3fs, copy floor %.3fs, mapped floor %.3fs: %s x the copy floor (goal <= 0.70: %s), %s x the mapped floor (goal <= 1.15: %s)\n' \
  "$1" "$2" "$3" "$x" "$(verdict "$x" 0.70)" "$xm" "$(verdict "$xm" 1.15)"
printf 'the copy floor linked to the shared C library, as a plain build links it: %.3fs; tessik %.3f x that\n' "$4" "$8"
printf 'the floor that looks at the size before each write (bench/size_look_floor.cpp): %.3fs, %.3f x the copy floor\n' \
  "$5" "$(awk -v a="$5" -v b="$2" 'BEGIN { printf "%.3f", a / b }')"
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
# Ten hours, about 576 MB, for this alone.
"$make_stream" "$work/hour10.mp3" 36000 >/dev/null
set -- $(peak_range floor "$work/hour1.mp3") $(peak_range change "$work/min4.mp3") \
  $(peak_range change "$work/hour1.mp3") $(peak_range change "$work/hour10.mp3")
rm -f "$work/hour10.mp3"
printf 'copy floor %s-%s, tessik on 4 minutes %s-%s, on an hour %s-%s, on ten hours %s-%s\n' "$@"
# Flat: the longer files' highest within 64 KiB (16 pages, the run-to-run
# spread) of the 4-minute file's.
same=$([ "$8" -le $(($4 + 64)) ] && [ "$6" -le $(($4 + 64)) ] && echo yes || echo NO)
echo "flat (an hour and ten hours within 64 KiB of 4 minutes): $same; highest $(ratio "$8" "$2") x the floor's"
