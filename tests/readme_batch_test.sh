#!/bin/sh
# SPDX-License-Identifier: MIT
# The README's batch lines, run as they stand on a folder of real files and
# one that is no MPEG file, with the tessik of this build on PATH.
#   tests/readme_batch_test.sh README TESSIK DATA
set -eu
. "$(dirname "$0")/support/readme_examples.sh"
readme=$1
tessik=$2
data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/music"
ln -s "$tessik" "$work/bin/tessik"
PATH="$work/bin:$PATH"
export PATH

example() { readme_example "$readme" "$1"; }
fail() { echo "$*" >&2; exit 1; }
fresh() {
  rm -rf "$work/music" "$work/failed.txt" && mkdir "$work/music"
  cp "$data/lame_cbr.mp3" "$work/music/a.mp3"
  cp "$data/lame_vbr.mp3" "$work/music/b.mp3"
  printf 'no MPEG here' >"$work/music/bad.mp3"
}
# Show mode's status is the flag code: 8 and up with the copyright bit set.
copyright_set() {
  status=0
  tessik "$1" >/dev/null || status=$?
  [ "$status" -ge 8 ] && [ "$status" -le 31 ]
}

cd "$work"
fresh
cp "$data/lame_cbr.mp3" song.mp3
out=$(example batch-function | sh -e) || fail "batch-function: failed"
[ "$out" = "song.mp3 marked" ] || fail "batch-function printed: $out"
copyright_set song.mp3 || fail "batch-function: song.mp3 not marked"

if err=$(example batch-find | sh 2>&1 >/dev/null); then fail "batch-find: exit status 0 with a failure"; fi
expected="This file is not MP3 format.
failed (248): music/bad.mp3"
[ "$err" = "$expected" ] || fail "batch-find said: $err"
copyright_set music/a.mp3 && copyright_set music/b.mp3 || fail "batch-find: a file not marked"

fresh
out=$(example batch-parallel | sh) || fail "batch-parallel: failed"
expected="1 files failed
failed (248): music/bad.mp3"
[ "$out" = "$expected" ] || fail "batch-parallel printed: $out"
copyright_set music/a.mp3 && copyright_set music/b.mp3 || fail "batch-parallel: a file not marked"
echo "the README's batch lines did what they say"
