#!/bin/sh
# SPDX-License-Identifier: MIT
# Speed in each state of the page cache. Which folios a file's cached pages
# are in depends on how it got there, and a store through a mapping costs
# very differently in each, so every series is taken in a state made on
# purpose right before it and checked before and after it:
#   4k         written 4 KiB at a time (stdio, as encoders write)
#   64k        written 64 KiB at a time (as cp leaves it)
#   256k       written 256 KiB at a time (as ffmpeg and rsync write)
#   2m         written 2 MiB at a time (a file written in one go)
#   readahead  evicted (fdatasync, POSIX_FADV_DONTNEED), then read back
#              whole, so that readahead picks the folios
#   cold       evicted before every run: the run reads it from the disk
#   cold-sync  the same, and every run ends with the file synced
# The check (bench/page_state.cpp) reads /proc/self/pagemap and
# /proc/kpageflags, which takes root; without it, it says so and gives only
# how much of the file is cached. The machine may evict page cache that has
# been idle for about a minute: a state made earlier than its series may
# not be the state it claims, so each is made right before, and the check
# after shows whether it held.
#
# For each stream and state, paired in one run (bench/paired.sh): tessik,
# the copying walk (tessik built with -DTESSIK_COPYING_WALK=ON), the copy
# floor, the mapped floor in the walk's own windows (512 KiB, let go 2 MiB
# at a time), the read floor, the mapped read floor in the same windows, and
# tessik-scan; every figure is a median, and every ratio the median of the
# rounds' ratios to the copy floor. The streams: the 1-hour CBR stream of
# bench/make_stream; a real LAME VBR hour with its Info tag, made from a
# generated signal where sox and lame are installed (the recipe is in
# bench/paired.sh); and BATCH four-minute files, one process each.
#
#   bench/states.sh [BUILD_DIR] [COPYING_BUILD_DIR]
#       (default: build/default, and a Release build of the copying walk
#       in build/bench-copying that the script configures if needed)
# Needs hyperfine (apt-get install hyperfine). Environment:
#   ROUNDS=N        rounds of the single files (default 7)
#   BATCH_ROUNDS=N  rounds of the batch (default 3)
#   BATCH=N         files in the batch (default 100)
#   STATES="..."    the states, in order (default all of the above)
#   STREAMS="..."   any of hour vbr batch (default all three)
#   BENCH_DIR=D     where the inputs go (default: a fresh folder in
#                   /var/tmp, removed afterwards; the VBR hour is kept
#                   there when given, and made once)
#   BEFORE=DIR      the build of another tree (the one before a change):
#                   its tessik and tessik-scan join the same rounds, and
#                   each state gets a second line, of the two against each
#                   other
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
copying_build=${2:-$root/build/bench-copying}
tessik=$build/tessik
scan=$build/tessik-scan
floor=$build/bench/copy_floor
mapped=$build/bench/mapped_floor
read_floor=$build/bench/read_floor
make_stream=$build/bench/make_stream
page_state=$build/bench/page_state
copying=$copying_build/tessik
before_build=${BEFORE:-}
rounds=${ROUNDS:-7}
batch_rounds=${BATCH_ROUNDS:-3}
batch=${BATCH:-100}
states=${STATES:-4k 64k 256k 2m readahead cold cold-sync}
streams=${STREAMS:-hour vbr batch}
command -v hyperfine >/dev/null || { echo "hyperfine is needed: apt-get install hyperfine" >&2; exit 2; }
cmake --build "$build" --target tessik tessik-scan copy_floor mapped_floor read_floor make_stream page_state >/dev/null
if [ ! -f "$copying_build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$copying_build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
    -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DBUILD_TESTING=OFF -DTESSIK_COPYING_WALK=ON >/dev/null
fi
cmake --build "$copying_build" --target tessik >/dev/null

if [ -n "${BENCH_DIR:-}" ]; then
  work=$BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d /var/tmp/tessik-states-XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
. "$root/bench/paired.sh"

# The windows of the walk and the spans it lets go, in KiB, for the mapped
# floors.
window="512 2048"
echo "# $(uname -sr), $(stat -f -c %T "$work") in $work, $(date -u '+%Y-%m-%d %H:%M UTC')"
[ "$(id -u)" -eq 0 ] || echo "# not root: the folios of a state cannot be seen, only how much is cached"

# make_state STATE SOURCE FILE...: each FILE a copy of SOURCE in STATE.
make_state() {
  state=$1 source=$2
  shift 2
  case $state in
    4k) bs=4k ;;
    64k) bs=64k ;;
    256k) bs=256k ;;
    *) bs=2M ;;
  esac
  for f in "$@"; do
    rm -f "$f"
    dd if="$source" of="$f" bs=$bs status=none
  done
  sync
  case $state in
    readahead)
      "$page_state" evict "$@"
      cat "$@" >/dev/null
      ;;
    cold*) "$page_state" evict "$@" ;;
  esac
}

# series NAME STATE ROUNDS PREPARE WRAP CMD...: the paired rounds and one
# line of the table. WRAP, where not empty, is run after each command in
# the same timed shell (the sync of cold-sync).
header() {
  printf '%-6s %-9s %8s %8s %8s %8s %8s %8s %8s | %6s %6s %6s %6s %6s %6s %6s  %s\n' stream state tessik copying copy \
    mapped read mread scan "t/c" "cw/c" "m/c" "r/c" "mr/c" "s/r" "s/mr" "state before -> after"
}
row() {
  name=$1 state=$2 before=$3 after=$4
  # The rounds' seconds: tessik copying copy mapped read mread scan.
  med() { cut -d ' ' -f "$1" "$work/rounds" | median; }
  to() { awk -v a="$1" -v b="$2" '{ print $a / $b }' "$work/rounds" | median; }
  printf '%-6s %-9s %7.1fm %7.1fm %7.1fm %7.1fm %7.1fm %7.1fm %7.1fm | %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f  %s -> %s\n' \
    "$name" "$state" "$(med 1 | awk '{ print $1 * 1000 }')" "$(med 2 | awk '{ print $1 * 1000 }')" \
    "$(med 3 | awk '{ print $1 * 1000 }')" "$(med 4 | awk '{ print $1 * 1000 }')" \
    "$(med 5 | awk '{ print $1 * 1000 }')" "$(med 6 | awk '{ print $1 * 1000 }')" \
    "$(med 7 | awk '{ print $1 * 1000 }')" "$(to 1 3)" "$(to 2 3)" "$(to 4 3)" "$(to 5 3)" "$(to 6 3)" "$(to 7 5)" "$(to 7 6)" \
    "$before" "$after"
  if [ -n "$before_build" ]; then
    printf '%-6s %-9s before: tessik %.1fm, scan %.1fm; now ÷ before: tessik %.3f, scan %.3f\n' "$name" "$state" \
      "$(med 8 | awk '{ print $1 * 1000 }')" "$(med 9 | awk '{ print $1 * 1000 }')" "$(to 1 8)" "$(to 7 9)"
  fi
}

single() {
  name=$1 source=$2
  f=$work/$name.mp3
  for state in $states; do
    make_state "$state" "$source" "$f"
    before=$("$page_state" "$f")
    # Every run of tessik flips every frame; the prepare step sets it back
    # and syncs, for every command alike, and evicts the file where it is
    # to be cold.
    prep="sh -c '$tessik -c 0 $f >/dev/null; sync'"
    case $state in cold*) prep="sh -c '$tessik -c 0 $f >/dev/null; sync; $page_state evict $f'" ;; esac
    wrap=""
    [ "$state" = cold-sync ] && wrap="; sync $f"
    set -- "$tessik -c 1 $f" "$copying -c 1 $f" "$floor $f" "$mapped write $f $window" "$read_floor $f" \
      "$mapped read $f $window" "$scan $f"
    [ -z "$before_build" ] || set -- "$@" "$before_build/tessik -c 1 $f" "$before_build/tessik-scan $f"
    if [ -n "$wrap" ]; then
      for c in "$@"; do
        shift
        set -- "$@" "sh -c '$c >/dev/null$wrap'"
      done
    fi
    paired "$rounds" "$prep" "$@" >/dev/null
    after=$("$page_state" "$f")
    row "$name" "$state" "$before" "$after"
  done
  rm -f "$f"
}

batch_series() {
  dir=$work/batch
  mkdir -p "$dir"
  i=0
  set --
  while [ "$i" -lt "$batch" ]; do
    set -- "$@" "$dir/f$i.mp3"
    i=$((i + 1))
  done
  files="$*"
  for state in $states; do
    # shellcheck disable=SC2086
    make_state "$state" "$work/min4.mp3" $files
    # shellcheck disable=SC2086
    before=$("$page_state" $files)
    each="find $dir -type f -exec"
    prep="sh -c \"find $dir -type f -exec $tessik -c 0 {} \\; >/dev/null; sync\""
    case $state in
      cold*) prep="sh -c \"find $dir -type f -exec $tessik -c 0 {} \\; >/dev/null; sync; $page_state evict $files\"" ;;
    esac
    set -- "$each $tessik -c 1 {} ;" "$each $copying -c 1 {} ;" "$each $floor {} ;" "$each $mapped write {} $window ;" \
      "$each $read_floor {} ;" "$each $mapped read {} $window ;" "$each $scan {} ;"
    [ -z "$before_build" ] || set -- "$@" "$each $before_build/tessik -c 1 {} ;" "$each $before_build/tessik-scan {} ;"
    if [ "$state" = cold-sync ]; then
      for c in "$@"; do
        shift
        set -- "$@" "sh -c \"$(echo "$c" | sed 's/ ;$/ \\\\;/') >/dev/null; sync\""
      done
    fi
    paired "$batch_rounds" "$prep" "$@" >/dev/null
    # shellcheck disable=SC2086
    after=$("$page_state" $files)
    row "batch" "$state" "$before" "$after"
  done
  rm -rf "$dir"
}

header
for stream in $streams; do
  case $stream in
    hour)
      "$make_stream" "$work/hour_source.mp3" 3600 >/dev/null
      single hour "$work/hour_source.mp3"
      rm -f "$work/hour_source.mp3"
      ;;
    vbr)
      if [ -n "$(lame_vbr_hour)" ]; then
        single vbr "$work/lame_vbr_hour.mp3"
      else
        echo "vbr: sox and lame are needed (apt-get install sox lame)"
      fi
      ;;
    batch)
      "$make_stream" "$work/min4.mp3" 240 >/dev/null
      batch_series
      rm -f "$work/min4.mp3"
      ;;
  esac
done
