#!/bin/bash
# SPDX-License-Identifier: MIT
# A trial of the promise that a file another program cuts is never grown
# back: CUTS times, a change of a long stream is started, and at a random
# moment of it another program truncates the file to under 4 KiB. Counts
# the runs that ended -9 with "File became shorter during the rewrite", the
# ones that ended before the cut, and the files that came back longer than
# the cut left them (which must be none), in each folder given; and of the
# runs that ended -9, those that left the first frame's header new (which
# must be none: show mode would report a change that failed), the first
# three with the moment of the cut and what the run said.
#
#   bench/cut_trial.sh [BUILD_DIR] [FOLDER...]
#       (default: build/default; /tmp and /dev/shm, an ext4 and a tmpfs here)
#   CUTS=N      cuts in each folder (default 200)
#   SECONDS_OF_AUDIO=N   the stream's length (default 5400: about 86 MB)
#   CUT_TO=last-page     cut inside the file's last page instead, where the
#                        rest of a mapped page reads as zeros
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
[ $# -gt 0 ] && shift
folders=${*:-/tmp /dev/shm}
tessik=$build/tessik
make_stream=$build/bench/make_stream
cmake --build "$build" --target tessik make_stream >/dev/null
cuts=${CUTS:-200}

for folder in $folders; do
  work=$(mktemp -d "$folder/tessik-cut-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  "$make_stream" "$work/original.mp3" "${SECONDS_OF_AUDIO:-5400}" >/dev/null
  # The shortest of three runs: one alone is often slowed by a cold cache
  # or other work, and then most cuts come after the run.
  run_ns=0
  for ((i = 0; i < 3; i++)); do
    cp "$work/original.mp3" "$work/in.mp3"
    start=$(date +%s%N)
    "$tessik" -c 1 "$work/in.mp3" >/dev/null || true
    took=$(($(date +%s%N) - start))
    [ "$run_ns" -eq 0 ] || [ "$took" -lt "$run_ns" ] && run_ns=$took
  done
  cut_runs=0 ended_first=0 grown=0 other=0 first_new=0 said_then=""
  original_size=$(stat -c %s "$work/original.mp3")
  for ((i = 0; i < cuts; i++)); do
    cp "$work/original.mp3" "$work/in.mp3"
    if [ "${CUT_TO:-}" = last-page ]; then
      size=$(((original_size - 1) / 4096 * 4096 + RANDOM % ((original_size - 1) % 4096 + 1)))
    else
      size=$((RANDOM % 4096))
    fi
    delay=$(awk -v ns="$run_ns" -v r="$RANDOM" 'BEGIN { printf "%.4f", ns * (r / 32768) / 1e9 }')
    "$tessik" -c 1 "$work/in.mp3" >"$work/out" 2>"$work/err" &
    pid=$!
    sleep "$delay"
    truncate -s "$size" "$work/in.mp3"
    status=0
    wait "$pid" || status=$?
    now=$(stat -c %s "$work/in.mp3")
    [ "$now" -gt "$size" ] && grown=$((grown + 1))
    if [ "$status" -eq 247 ] && [ "$now" -ge 4 ] && ! cmp -s -n 4 "$work/in.mp3" "$work/original.mp3"; then
      first_new=$((first_new + 1))
      [ "$first_new" -le 3 ] && said_then="$said_then; at ${delay} s, cut to $size: $(tr '\n' ' ' <"$work/err")"
    fi
    if [ "$status" -eq 247 ] && grep -q "File became shorter during the rewrite" "$work/err"; then
      cut_runs=$((cut_runs + 1))
    elif [ "$status" -eq 12 ]; then
      ended_first=$((ended_first + 1))
    else
      other=$((other + 1))
    fi
  done
  fs=$(stat -f -c %T "$work")
  echo "$folder ($fs): $cuts cuts of a $(stat -c %s "$work/original.mp3")-byte change taking about $((run_ns / 1000000)) ms:" \
    "$cut_runs ended -9 with the message, $ended_first ended before the cut, $other otherwise; grown back: $grown;" \
    "-9 with the first frame new: $first_new${said_then:+ (${said_then#; })}"
  rm -rf "$work"
  trap - EXIT
done
