#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the real-encoder fixtures of the tests from a sine that sox
# synthesises, so that every file here can be made again on a fresh machine:
#   apt-get install sox lame twolame ffmpeg id3v2 python3-mutagen
#   tests/data/make_fixtures.sh
# The files are committed; run this only to change or add a fixture.
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -R -n -r 44100 -c 2 -b 16 "$work/sine.wav" synth 1.5 sine 440 sine 660
sox -R -n -r 44100 -c 1 -b 16 "$work/mono.wav" synth 1.5 sine 523

# MPEG-1 Layer III with the encoder's Info frame first, CBR and VBR (Xing).
lame --quiet -b 128 "$work/sine.wav" lame_cbr.mp3
lame --quiet -V 4 "$work/sine.wav" lame_vbr.mp3
# Every frame protected by a CRC-16.
lame --quiet -p -b 128 "$work/sine.wav" lame_crc.mp3
# Copyright set, original clear, emphasis 50/15 in every frame.
lame --quiet -b 96 -c -o -e 5 "$work/sine.wav" lame_flags.mp3
# MPEG-2 (22.05 kHz, mono) and MPEG 2.5 (11.025 kHz) Layer III.
lame --quiet --resample 22.05 -b 64 "$work/mono.wav" lame_mpeg2.mp3
lame --quiet --resample 11.025 -b 32 "$work/sine.wav" lame_mpeg25.mp3
# Layer II, with no Info frame.
twolame --quiet -b 192 "$work/sine.wav" twolame_layer2.mp2

# Tags written by a real tagger: ID3v2 only (with its padding), ID3v1 only.
cp lame_cbr.mp3 id3v2_tagged.mp3
id3v2 -2 -a "Tessik Tests" -t "Sine 440" -A "Fixtures" -y 2026 id3v2_tagged.mp3
cp lame_cbr.mp3 id3v1_trailing.mp3
id3v2 -1 -a "Tessik Tests" -t "Sine 440" id3v1_trailing.mp3

# CRC-protected frames of every version and channel count, and Layer II at
# bit rates and sampling rates that choose each of the bit-allocation tables.
sox -R -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.5 sine 440 sine 660
sox -R -n -r 48000 -c 2 -b 16 "$work/short48.wav" synth 0.5 sine 440 sine 660
sox -R -n -r 32000 -c 2 -b 16 "$work/short32.wav" synth 0.5 sine 440 sine 660
sox -R -n -r 22050 -c 2 -b 16 "$work/short22.wav" synth 0.5 sine 440 sine 660
lame --quiet -p -m m -b 64 "$work/short.wav" crc_lame_mpeg1_mono.mp3
lame --quiet -p -m j --resample 22.05 -b 48 "$work/short.wav" crc_lame_mpeg2_joint.mp3
lame --quiet -p -m m --resample 16 -b 32 "$work/short.wav" crc_lame_mpeg2_mono.mp3
lame --quiet -p -m j --resample 11.025 -b 32 "$work/short.wav" crc_lame_mpeg25_joint.mp3
lame --quiet -p -m m --resample 8 -b 16 "$work/short.wav" crc_lame_mpeg25_mono.mp3
twolame --quiet -p -m s -b 192 "$work/short.wav" crc_twolame_44k_stereo_192.mp2   # 96 per channel: B.2b
twolame --quiet -p -m j -b 64 "$work/short.wav" crc_twolame_44k_joint_64.mp2      # 32 per channel: B.2c
twolame --quiet -p -m m -b 64 "$work/short48.wav" crc_twolame_48k_mono_64.mp2     # 64 per channel: B.2a
twolame --quiet -p -m j -b 384 "$work/short48.wav" crc_twolame_48k_joint_384.mp2  # 192 per channel: B.2a
twolame --quiet -p -m s -b 64 "$work/short32.wav" crc_twolame_32k_stereo_64.mp2   # 32 per channel: B.2d
twolame --quiet -p -m j -b 64 "$work/short22.wav" crc_twolame_22k_joint_64.mp2    # lower sampling rates
# The Info tag as ffmpeg writes it, with its own encoder name.
ffmpeg -v error -y -i "$work/short.wav" -c:a libmp3lame -b:a 96k -id3v2_version 0 ffmpeg_libmp3lame.mp3

# MP3 in WAVE. With bitexact output ffmpeg writes fmt, fact and data; without
# it a LIST chunk stands between fact and data, a layout the tool refuses.
ffmpeg -v error -y -i lame_cbr.mp3 -c:a copy -fflags +bitexact ffmpeg_wave_fact.wav
ffmpeg -v error -y -i lame_cbr.mp3 -c:a copy ffmpeg_wave_list.wav

# Cut downloads and cut recordings that a tagger then tagged: the stream
# ends 3 bytes into its last frame, so that those 3 bytes and the "T" of the
# ID3v1 tag that follows look like a frame header. One file has only the
# ID3v1 tag, one an APEv2 tag (with its header) before it.
sox -R -n -r 44100 -c 2 -b 16 "$work/cut.wav" synth 0.3 sine 440 sine 660
lame --quiet -b 128 "$work/cut.wav" "$work/cut_full.mp3"
last=$(ffprobe -v error -show_entries packet=pos -of csv=p=0 "$work/cut_full.mp3" | grep -o "^[0-9]*" | tail -n 1)
head -c $((last + 3)) "$work/cut_full.mp3" >"$work/cut.mp3"
cp "$work/cut.mp3" cut_id3v1.mp3
id3v2 -1 -a "Tessik Tests" -t "Cut short" -A "Fixtures" -y 2026 -g 12 cut_id3v1.mp3
cp "$work/cut.mp3" cut_ape_id3v1.mp3
/usr/bin/python3 -c 'import sys; from mutagen.apev2 import APEv2
tag = APEv2(); tag["Title"] = "Cut short"; tag["Artist"] = "Tessik Tests"; tag.save(sys.argv[1])' cut_ape_id3v1.mp3
id3v2 -1 -a "Tessik Tests" -t "Cut short" -A "Fixtures" -y 2026 -g 12 cut_ape_id3v1.mp3

# Files joined one after another (cat a.mp3 b.mp3), as podcasts and
# audiobooks are: each part opens with its own Info frame, whose CRCs a
# change must keep in step. Two parts, CBR then VBR, and three parts of
# CRC-protected frames.
sox -R -n -r 44100 -c 2 -b 16 "$work/part1.wav" synth 0.4 sine 440 sine 660
sox -R -n -r 44100 -c 2 -b 16 "$work/part2.wav" synth 0.3 sine 330 sine 550
sox -R -n -r 44100 -c 2 -b 16 "$work/part3.wav" synth 0.2 sine 523 sine 784
lame --quiet -b 128 "$work/part1.wav" "$work/part1_cbr.mp3"
lame --quiet -V 4 "$work/part2.wav" "$work/part2_vbr.mp3"
cat "$work/part1_cbr.mp3" "$work/part2_vbr.mp3" >joined_two.mp3
lame --quiet -p -b 64 "$work/part1.wav" "$work/part1_crc.mp3"
lame --quiet -p -b 64 "$work/part2.wav" "$work/part2_crc.mp3"
lame --quiet -p -b 64 "$work/part3.wav" "$work/part3_crc.mp3"
cat "$work/part1_crc.mp3" "$work/part2_crc.mp3" "$work/part3_crc.mp3" >joined_three_crc.mp3
