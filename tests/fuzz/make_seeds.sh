#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes the fuzzer's seed inputs into DIR: each committed fixture behind
# the four option bytes of harness.hpp, in a few forms: show mode, all four
# flags, one flag with small windows, and runs with an injected failure.
#   tests/fuzz/make_seeds.sh DIR
set -eu
data=$(cd "$(dirname "$0")/../data" && pwd)
out=$1
mkdir -p "$out"
for f in "$data"/*.mp3 "$data"/*.mp2 "$data"/*.wav; do
  n=0
  for prefix in '\000\000\000\000' '\017\015\013\000' '\010\000\023\000' '\003\005\040\011' '\016\010\300\016' \
    '\042\001\201\003'; do
    n=$((n + 1))
    { printf "$prefix"; cat "$f"; } >"$out/$(basename "$f").$n"
  done
done
