#!/bin/sh
# SPDX-License-Identifier: MIT
# The tessik-scan examples that the README shows, doc/examples/scan*.txt,
# run as they stand on the folder they show, made from the fixtures, with
# the tessik-scan of this build on PATH: in each file, after the comment
# lines that open it, the first line is the command, after "$ ", and the
# rest what it prints.
#   tests/readme_scan_test.sh EXAMPLES_DIR TESSIK_SCAN DATA
set -eu
examples=$1
scan=$2
data=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/music/live"
ln -s "$scan" "$work/bin/tessik-scan"
PATH="$work/bin:$PATH"
export PATH
fail() { echo "$*" >&2; exit 1; }

cd "$work"
cp "$data/lame_cbr.mp3" music/a.mp3
cp "$data/lame_vbr.mp3" music/b.mp3
# One audio byte of the VBR file changed: 0xe7 at offset 6000 becomes 0x55.
[ "$(od -An -tx1 -j 6000 -N 1 music/b.mp3 | tr -d ' ')" = e7 ] || fail "lame_vbr.mp3 is not the fixture it was"
printf '\125' | dd of=music/b.mp3 bs=1 seek=6000 conv=notrunc 2>/dev/null
cp "$data/ffmpeg_libmp3lame.mp3" music/c.mp3
printf 'JFIF, a cover image' >music/cover.mp3
printf 'JFIF, a cover image' >music/cover.jpg
cp "$data/joined_three_crc.mp3" music/podcast.mp3
cp "$data/crc_twolame_44k_joint_64.mp2" music/live/d.mp2
cp "$data/cut_id3v1.mp3" music/live/e.mp3

for name in scan scan_json; do
  awk 'begun || /^\$ / { begun = 1; print }' "$examples/$name.txt" >"$work/example"
  command=$(head -n 1 "$work/example")
  case $command in '$ '*) ;; *) fail "$name: the first line is no command: $command" ;; esac
  tail -n +2 "$work/example" >"$work/expected"
  # The words of the command, split as a shell splits them.
  sh -c "${command#\$ }" >"$work/printed" 2>"$work/errors" || true
  cmp -s "$work/expected" "$work/printed" ||
    fail "$name: ${command#\$ } prints:
$(cat "$work/printed")"
  [ ! -s "$work/errors" ] || fail "$name: ${command#\$ } says on standard error: $(cat "$work/errors")"
done
echo "the tessik-scan examples print what they show"
