# SPDX-License-Identifier: MIT
"""read and change on real files leave and give what the tessik program
leaves and gives: the same bytes, the same flag codes, the same statuses."""

import re

import pytest

import tessik
from conftest import DATA, FIXTURES, program_change, run_program
from frames import PLAIN, flags_of, frames, rmp3, wave

CHANGES = [
    pytest.param({"copyright": True, "original": False}, id="copyrighted copy"),
    pytest.param({"private": 1, "emphasis": tessik.Emphasis.CCITT_J17}, id="private, J.17"),
    pytest.param({"private": tessik.KEEP, "copyright": 0, "original": tessik.KEEP, "emphasis": tessik.KEEP},
                 id="keep three"),
    pytest.param({"emphasis": 1}, id="emphasis 1"),
]

# Files that no encoder makes, around the frames of an encoder's file.
MADE = {
    "rmp3": lambda: rmp3((DATA / "lame_cbr.mp3").read_bytes()),
    "pcm": lambda: wave(1, frames(PLAIN, 2)),
}


@pytest.fixture(params=FIXTURES + list(MADE))
def original(request):
    """The bytes of a fixture, or of a made file."""
    return MADE[request.param]() if request.param in MADE else (DATA / request.param).read_bytes()


@pytest.mark.parametrize("choices", CHANGES)
def test_change_leaves_what_the_program_leaves(original, choices, tmp_path):
    by_program, by_module = tmp_path / "program.mp3", tmp_path / "module.mp3"
    by_program.write_bytes(original)
    by_module.write_bytes(original)
    found = run_program(str(by_program))
    program = program_change(by_program, **choices)
    try:
        result = tessik.change(by_module, **choices)
    except tessik.Error as failure:
        assert failure.status == program.status
        assert program.status < 0
    else:
        assert result.flag_code == program.status
        assert result.end == tessik.WalkEnd.COMPLETE
        after = result.after
        assert 16 * after.private + 8 * after.copyright + 4 * after.original + after.emphasis == result.flag_code
        assert result.before.flag_code == found.status, "before is the file as the change found it"
    assert by_module.read_bytes() == by_program.read_bytes()


def test_read_gives_what_the_program_shows(original, tmp_path):
    path = tmp_path / "file.mp3"
    path.write_bytes(original)
    shown = run_program(str(path))
    try:
        info = tessik.read(path)
    except tessik.Error as failure:
        assert failure.status == shown.status
        assert shown.status < 0
        return
    assert info.flag_code == shown.status
    header = original[info.first_frame:info.first_frame + 4]
    assert info.header_bytes == header
    assert (info.private, info.copyright, info.original, info.emphasis) == flags_of(header)
    assert type(info.copyright) is bool and type(info.emphasis) is tessik.Emphasis
    # What the program prints on the way to the first frame.
    tag = re.search(r"ID3Tagv2 Size = (\d+) Bytes", shown.out)
    assert info.id3v2_size == (int(tag.group(1)) if tag else 0)
    container = ("RIFF-MP3" in shown.out, "RIFF-WAVE" in shown.out)
    assert container == (info.container == tessik.Container.RMP3, info.container == tessik.Container.WAVE)
    assert info.fact_chunk == ("have a fact chank" in shown.out)
    if info.container == tessik.Container.BARE:
        assert info.first_frame == info.id3v2_size
    else:
        assert original[info.first_frame - 8:info.first_frame - 4] == b"data"
