# SPDX-License-Identifier: MIT
"""The tests' own account of MPEG audio frames and of the files they build.

Written apart from the library: a test that checks the module by it checks
something. Plain on purpose, table by table.
"""

import struct

# Bitrates in kbit/s by bitrate index, for MPEG-1 and for MPEG-2 and 2.5.
_BITRATES_MPEG1 = {
    3: (0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448),  # Layer I
    2: (0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384),  # Layer II
    1: (0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320),  # Layer III
}
_BITRATES_LOW = {
    3: (0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256),
    2: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160),
    1: (0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160),
}
# Sampling rates in Hz by version code (3 MPEG-1, 2 MPEG-2, 0 MPEG 2.5).
_RATES = {3: (44100, 48000, 32000), 2: (22050, 24000, 16000), 0: (11025, 12000, 8000)}


def frame_length(header):
    """Bytes from this header to the next, from its 4 bytes; None without a length."""
    if len(header) < 4 or header[0] != 0xFF or header[1] & 0xE0 != 0xE0:
        return None
    version, layer = (header[1] >> 3) & 3, (header[1] >> 1) & 3
    bitrate_index, rate_index, padding = header[2] >> 4, (header[2] >> 2) & 3, (header[2] >> 1) & 1
    if version == 1 or layer == 0 or bitrate_index in (0, 15) or rate_index == 3:
        return None
    bitrate = (_BITRATES_MPEG1 if version == 3 else _BITRATES_LOW)[layer][bitrate_index] * 1000
    rate = _RATES[version][rate_index]
    if layer == 3:
        return (12 * bitrate // rate + padding) * 4
    if layer == 1 and version != 3:  # Layer III of MPEG-2 and 2.5: half the samples
        return 72 * bitrate // rate + padding
    return 144 * bitrate // rate + padding


def frame_offsets(data, first):
    """The offsets of the whole frames from first on, each header with a length."""
    offsets = []
    at = first
    while True:
        length = frame_length(data[at:at + 4])
        if length is None or at + length > len(data):
            return offsets
        offsets.append(at)
        at += length


def flags_of(header):
    """private, copyright, original, emphasis of the 4 header bytes."""
    return header[2] & 1, (header[3] >> 3) & 1, (header[3] >> 2) & 1, header[3] & 3


def flag_code(header):
    private, copyright, original, emphasis = flags_of(header)
    return 16 * private + 8 * copyright + 4 * original + emphasis


def long_stream(stream, size):
    """The stream's first frame, then its later frames again and again up to size bytes or more."""
    offsets = frame_offsets(stream, 0)
    first_end, end = offsets[1], offsets[-1] + frame_length(stream[offsets[-1]:])
    later = stream[first_end:end]
    return stream[:first_end] + later * -(-(size - first_end) // len(later))


# Files of a container around MPEG frames, or around none.
def rmp3(frames):
    return b"RIFF" + struct.pack("<I", len(frames) + 12) + b"RMP3" + b"data" + struct.pack("<I", len(frames)) + frames


def wave(format_tag, frames):
    fmt = struct.pack("<HHIIHHH", format_tag, 2, 44100, 16000, 1, 0, 12) + b"\x01" * 12
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<II", 4, 123456)
    body += b"data" + struct.pack("<I", len(frames)) + frames
    return b"RIFF" + struct.pack("<I", len(body)) + body


PLAIN = bytes((0xFF, 0xFB, 0x90, 0x64))  # MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no CRC: 417 bytes


def frames(header, count, filler=0x55):
    """count frames of this header, each filled up to its length."""
    return (header + bytes([filler]) * (frame_length(header) - 4)) * count
