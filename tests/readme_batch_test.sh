#!/bin/sh
# SPDX-License-Identifier: MIT
# The batch examples that the README links, doc/examples/*.sh, run as they
# stand on a folder of real files and one that is no MPEG file, with the
# tessik of this build on PATH.
#   tests/readme_batch_test.sh EXAMPLES_DIR TESSIK DATA
set -eu
examples=$1
tessik=$2
data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/music"
ln -s "$tessik" "$work/bin/tessik"
PATH="$work/bin:$PATH"
export PATH

example() { cat "$examples/$1.sh"; }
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
out=$(example tessik_ok | sh -e) || fail "tessik_ok: failed"
[ "$out" = "song.mp3 marked" ] || fail "tessik_ok printed: $out"
copyright_set song.mp3 || fail "tessik_ok: song.mp3 not marked"

if err=$(example mark_folder | sh 2>&1 >/dev/null); then fail "mark_folder: exit status 0 with a failure"; fi
expected="This file is not MP3 format.
failed (248): music/bad.mp3"
[ "$err" = "$expected" ] || fail "mark_folder said: $err"
copyright_set music/a.mp3 && copyright_set music/b.mp3 || fail "mark_folder: a file not marked"

fresh
out=$(example mark_parallel | sh) || fail "mark_parallel: failed"
expected="1 files failed
failed (248): music/bad.mp3"
[ "$out" = "$expected" ] || fail "mark_parallel printed: $out"
copyright_set music/a.mp3 && copyright_set music/b.mp3 || fail "mark_parallel: a file not marked"
echo "the batch examples did what they say"
