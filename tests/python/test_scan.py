# SPDX-License-Identifier: MIT
"""scan: every frame that a change would visit, counted, as frozen named
fields; progress between
blocks; Ctrl+C stops it."""

import dataclasses
import os
import signal

import pytest

import tessik
from conftest import DATA, copy_fixture
from frames import PLAIN, flags_of, frame_length, frame_offsets, frames, long_stream, rmp3, wave

# Bare streams without tags: their MPEG data is the whole file.
BARE = ["lame_cbr.mp3", "lame_vbr.mp3", "lame_crc.mp3", "lame_flags.mp3", "lame_mpeg2.mp3", "twolame_layer2.mp2",
        "crc_twolame_48k_mono_64.mp2", "ffmpeg_libmp3lame.mp3"]
MIXED = bytes((0xFF, 0xFB, 0x91, 0x6D))  # PLAIN with private, copyright and emphasis 50/15 set


def plain_walk(data):
    """The four fields' counts, the first differing frame, how the chain ends and where, and its frames."""
    counts = [[0, 0], [0, 0], [0, 0], [0, 0, 0, 0]]
    first_flags, first_differing, at, seen = flags_of(data), None, 0, 0
    while True:
        header = data[at:at + 4]
        if at > 0 and len(header) < 4:
            return counts, first_differing, tessik.ChainEnd.DATA_END, len(data), seen
        if at > 0 and (header[0] != 0xFF or header[1] & 0xE0 != 0xE0):
            return counts, first_differing, tessik.ChainEnd.NO_SYNC, at, seen
        seen += 1
        for field, value in enumerate(flags_of(header)):
            counts[field][value] += 1
        if first_differing is None and flags_of(header) != first_flags:
            first_differing = at
        length = frame_length(header)
        if length is None:
            return counts, first_differing, tessik.ChainEnd.NO_LENGTH, at, seen
        at += length


@pytest.mark.parametrize("name, content", [(name, (DATA / name).read_bytes()) for name in BARE] + [
    ("mixed flags and a break",
     frames(PLAIN, 2) + frames(MIXED, 1) + frames(PLAIN, 1) + b"\x00" * 9 + frames(PLAIN, 2)),
    ("a frame without a length", frames(PLAIN, 2) + bytes((0xFF, 0xFB, 0xF0, 0x64)) + b"\x55" * 100),
])
def test_scan_counts_every_frame_of_the_chain(tmp_path, name, content):
    path = tmp_path / "in.mp3"
    path.write_bytes(content)
    result = tessik.scan(path)
    counts, first_differing, end, end_offset, seen = plain_walk(content)
    assert (result.frames, result.end, result.end_offset) == (seen, end, end_offset)
    assert (result.private, result.copyright, result.original, result.emphasis) == tuple(map(tuple, counts))
    assert result.first_differing == first_differing
    assert (result.container, result.first_frame, result.data_end) == (tessik.Container.BARE, 0, len(content))
    assert result.header_bytes == content[:4]
    assert path.read_bytes() == content


def test_what_the_scan_finds_beyond_the_flags(tmp_path):
    result = tessik.scan(DATA / "lame_crc.mp3")
    crcs = (result.crc_frames, result.crc_ok, result.crc_torn, result.crc_wrong, result.crc_unchecked)
    assert crcs == (60, 60, 0, 0, 0)
    assert (result.info_tag, result.music_crc) == (tessik.Check.OK, tessik.Check.OK)
    assert result.samples == 59 * 1152  # the Info frame holds no audio
    assert result.seconds == pytest.approx(59 * 1152 / 44100)
    assert (result.bitrate_min, result.bitrate_max) == (128, 128)
    with pytest.raises(dataclasses.FrozenInstanceError):
        result.frames = 0  # type: ignore[misc]
    # One audio byte flipped: only the music CRC tells.
    flipped = bytearray((DATA / "lame_cbr.mp3").read_bytes())
    flipped[frame_offsets(flipped, 0)[10] + 100] ^= 0x10
    (tmp_path / "flipped.mp3").write_bytes(flipped)
    result = tessik.scan(tmp_path / "flipped.mp3")
    assert (result.info_tag, result.music_crc) == (tessik.Check.OK, tessik.Check.WRONG)
    # In RIFF, up to the data chunk's end.
    (tmp_path / "in.wav").write_bytes(wave(85, frames(PLAIN, 3)) + b"LIST" + bytes(8))
    result = tessik.scan(tmp_path / "in.wav")
    assert (result.container, result.fact_chunk, result.first_frame) == (tessik.Container.WAVE, True, 70)
    assert (result.data_end, result.frames, result.first_differing) == (70 + 3 * 417, 3, None)


def test_joins(tmp_path):
    """The later parts' tags of a joined file: counted, checked, out of the duration."""
    data = bytearray((DATA / "joined_three_crc.mp3").read_bytes())
    one = tessik.scan(DATA / "joined_three_crc.mp3")
    assert (one.joins, one.joins_wrong) == (2, 0)
    samples_per_frame = 1152 if data[1] & 0x08 else 576  # MPEG-1, or the lower sampling rates
    assert one.samples == (one.frames - 3) * samples_per_frame  # no tag frame holds audio
    offsets = frame_offsets(data, 0)
    second = max(at for at in offsets if at < data.find(b"Info", offsets[1]))
    data[second + 1000] ^= 0x01  # an audio byte of the second part
    (tmp_path / "wrong.mp3").write_bytes(data)
    wrong = tessik.scan(tmp_path / "wrong.mp3")
    assert (wrong.joins, wrong.joins_wrong, wrong.music_crc) == (2, 1, tessik.Check.OK)
    assert tessik.scan(DATA / "lame_cbr.mp3").joins == 0


def test_a_change_then_a_scan(tmp_path):
    path = copy_fixture("lame_crc.mp3", tmp_path / "in.mp3")
    changed = tessik.change(path, private=True, copyright=True, original=False, emphasis=tessik.Emphasis.CCITT_J17)
    assert changed.tags_changed == 1, "the encoder's Info tag follows the flags"
    assert tessik.change(path, private=True).tags_changed == 0, "nothing left to change"
    result = tessik.scan(path)
    n = result.frames
    flags = (result.private, result.copyright, result.original, result.emphasis)
    assert flags == ((0, n), (0, n), (n, 0), (0, 0, 0, n))
    assert result.crc_ok == result.crc_frames == n
    assert (result.info_tag, result.music_crc) == (tessik.Check.OK, tessik.Check.OK)


def test_progress_between_blocks(tmp_path):
    path = tmp_path / "long.mp3"
    path.write_bytes(long_stream((DATA / "lame_cbr.mp3").read_bytes(), 1_000_000))
    calls = []
    tessik.scan(path, progress=lambda done, total: calls.append((done, total)))
    assert len(calls) > 10
    assert [done for done, _ in calls] == sorted(done for done, _ in calls)
    assert calls[-1] == (path.stat().st_size, path.stat().st_size)

    def fails(done, total):
        raise ValueError(f"at {done}")

    with pytest.raises(ValueError, match="at "):
        tessik.scan(path, progress=fails)
    with pytest.raises(TypeError):
        tessik.scan(path, progress=3)  # type: ignore[arg-type]
    (tmp_path / "in.rmp").write_bytes(rmp3(frames(PLAIN, 3)))
    assert tessik.scan(tmp_path / "in.rmp", progress=None).frames == 3


def test_ctrl_c_stops_a_long_scan(tmp_path):
    path = tmp_path / "long.mp2"
    path.write_bytes(long_stream((DATA / "crc_twolame_22k_joint_64.mp2").read_bytes(), 48_000_000))
    calls = []

    def press_ctrl_c(done, total):
        calls.append(done)
        if len(calls) == 2:
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        tessik.scan(path, progress=press_ctrl_c)
    assert 2 <= len(calls) < 100, "stopped between blocks soon after Ctrl+C"
