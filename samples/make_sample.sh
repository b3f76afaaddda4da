#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes samples/sine.mp3: one second of a 440 Hz sine from sox, encoded by
# lame as MPEG-1 Layer III at 128 kbit/s and marked as copyrighted.
#   apt-get install sox lame
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -R -n -r 44100 -c 2 -b 16 "$work/sine.wav" synth 1 sine 440
lame --quiet -b 128 -c "$work/sine.wav" sine.mp3
