# SPDX-License-Identifier: MIT
"""Failures: one exception class for each kind, with the program's status and
the lines that the program prints for it; wrong arguments before any file
is opened."""

import os

import pytest

import tessik
from conftest import DATA, copy_fixture, program_change, run_program
from frames import PLAIN, frames, wave

NO_LENGTH = bytes((0xFF, 0xFB, 0xF0, 0x64))  # bitrate index 15
FREE_FORMAT = bytes((0xFF, 0xFB, 0x00, 0x64))  # bitrate index 0: no length either


# The file's bytes (None: no file), the exception, its status, the message
# ({} for the file's name), and whether the program prints it on standard
# output rather than standard error.
FAILURES = [
    pytest.param(None, tessik.CannotOpenError, -3, "File open ERROR\n{} : No such file or directory\n", False,
                 id="missing"),
    pytest.param(b"\x11" * 500, tessik.NotMpegError, -8, "This file is not MP3 format.\n", False, id="not MPEG"),
    pytest.param(wave(1, frames(PLAIN, 2)), tessik.PcmError, -6, "This file is Real PCM.\n", False, id="PCM"),
    pytest.param(b"RIFF" + (100).to_bytes(4, "little") + b"AVI " + bytes(100), tessik.RiffError, -7,
                 "Unknown RIFF format.\n", False, id="AVI"),
    pytest.param((DATA / "ffmpeg_wave_list.wav").read_bytes(), tessik.RiffError, -7, "Unknown RIFF-WAVE chank.\n",
                 False, id="WAVE with a LIST chunk"),
]
# Show mode writes nothing.
REWRITE_FAILURES = [
    pytest.param(frames(PLAIN, 3) + NO_LENGTH + b"\x55" * 100, tessik.RewriteError, -9, "File rewrite failure.\n",
                 True, id="a later frame without a length"),
]
CALLS = [pytest.param("read", *p.values, id=f"read, {p.id}") for p in FAILURES] + [
    pytest.param("change", *p.values, id=f"change, {p.id}") for p in FAILURES + REWRITE_FAILURES]


@pytest.mark.parametrize("call, content, kind, status, message, on_out", CALLS)
def test_a_failure_raises_its_class_with_the_programs_status_and_lines(tmp_path, call, content, kind, status, message,
                                                                        on_out):
    path = tmp_path / "file.mp3"
    if content is not None:
        path.write_bytes(content)
    program = run_program(str(path)) if call == "read" else program_change(path, original=False)
    with pytest.raises(kind) as raised:
        if call == "read":
            tessik.read(path)
        else:
            tessik.change(path, original=False)
    failure = raised.value
    assert isinstance(failure, tessik.Error)
    assert failure.status == status == program.status
    assert failure.message == message.format(path)
    assert (program.out if on_out else program.err).endswith(failure.message)
    assert str(failure) == failure.message.rstrip("\n")


def test_a_change_that_fails_gives_how_far_it_came(tmp_path):
    later, first = tmp_path / "later.mp3", tmp_path / "first.mp3"
    later.write_bytes(frames(PLAIN, 3) + NO_LENGTH + b"\x55" * 100)
    first.write_bytes(FREE_FORMAT + bytes(500))
    with pytest.raises(tessik.RewriteError) as raised:
        tessik.change(later, copyright=True)
    assert raised.value.result.end == tessik.WalkEnd.LATER_FRAME_WITHOUT_LENGTH
    assert raised.value.result.after.copyright is True
    # The program prints nothing for a first frame without a length; the
    # exception still says what happened.
    with pytest.raises(tessik.RewriteError) as raised:
        tessik.change(first, copyright=True)
    assert raised.value.result.end == tessik.WalkEnd.FIRST_FRAME_WITHOUT_LENGTH
    program = program_change(first, copyright=True)
    assert program.status == -9 and "rewrite" not in program.out + program.err
    assert raised.value.message == ""
    assert "first frame has no length" in str(raised.value)
    assert repr(raised.value) == "RewriteError(status=-9, message='')"


@pytest.mark.skipif(os.geteuid() == 0, reason="root opens a read-only file for writing")
def test_a_read_only_file_cannot_be_updated(tmp_path):
    path = copy_fixture("lame_cbr.mp3", tmp_path / "read-only.mp3")
    path.chmod(0o444)
    before = path.read_bytes()
    program = program_change(path, copyright=True)
    with pytest.raises(tessik.CannotUpdateError) as raised:
        tessik.change(path, copyright=True)
    assert raised.value.status == -4 == program.status
    assert raised.value.message == f"File write ERROR\n{path} : Permission denied\n"
    assert program.err.endswith(raised.value.message)
    assert tessik.read(path).flag_code == run_program(str(path)).status  # show mode still reads it
    assert path.read_bytes() == before


def test_a_folder_cannot_be_opened(tmp_path):
    folder = tmp_path / "folder.mp3"
    folder.mkdir()
    with pytest.raises(tessik.CannotOpenError) as raised:
        tessik.read(folder)
    assert raised.value.message == f"File open ERROR\n{folder} : Is a directory\n" == run_program(str(folder)).err


# Checked before the file is opened: the file does not even exist.
@pytest.mark.parametrize("choices, error", [
    ({}, TypeError),
    ({"private": None, "emphasis": None}, TypeError),
    ({"copyright": 2}, ValueError),
    ({"original": -1}, ValueError),
    ({"emphasis": 4}, ValueError),
    ({"private": 1.0}, TypeError),
    ({"copyright": "1"}, TypeError),
    ({"copyright": tessik.Emphasis.MICROSEC_50_15}, TypeError),
    ({"emphasis": tessik.Container.WAVE}, TypeError),
])
def test_wrong_choices_are_refused_before_the_file_is_opened(tmp_path, choices, error):
    with pytest.raises(error):
        tessik.change(tmp_path / "missing.mp3", **choices)


@pytest.mark.parametrize("path, error", [
    (b"song\0.mp3", ValueError),
    ("song\0.mp3", ValueError),
    (3, TypeError),
    (None, TypeError),
])
def test_names_that_are_no_file_names_are_refused(path, error):
    with pytest.raises(error):
        tessik.read(path)
    with pytest.raises(error):
        tessik.change(path, copyright=True)
