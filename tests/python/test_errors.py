# SPDX-License-Identifier: MIT
"""Failures: one exception class for each, also Python's own, with the
program's status, a kind and one line naming the file; wrong arguments
before any file is opened."""

import concurrent.futures
import errno
import fcntl
import multiprocessing
import os

import pytest

import tessik
from conftest import DATA, copy_fixture, program_change, run_program
from frames import PLAIN, frames, wave

NO_LENGTH = bytes((0xFF, 0xFB, 0xF0, 0x64))  # bitrate index 15
FREE_FORMAT = bytes((0xFF, 0xFB, 0x00, 0x64))  # bitrate index 0: no length either


# The file's bytes (None: no file), the class raised, the Python class that
# it also is, the status (the program's), the kind and the end of the one
# line, which begins with the file's name.
FAILURES = [
    pytest.param(None, tessik.CannotOpenError, FileNotFoundError, -3, tessik.Kind.CANNOT_OPEN,
                 "cannot be opened: No such file or directory", id="missing"),
    pytest.param(b"\x11" * 500, tessik.NotMpegError, ValueError, -8, tessik.Kind.NOT_MPEG,
                 "has no MPEG audio frame header where the first frame must be", id="not MPEG"),
    pytest.param(wave(1, frames(PLAIN, 2)), tessik.PcmError, ValueError, -6, tessik.Kind.REAL_PCM,
                 "is a RIFF WAVE file of PCM audio", id="PCM"),
    pytest.param(b"RIFF" + (100).to_bytes(4, "little") + b"AVI " + bytes(100), tessik.RiffError, ValueError, -7,
                 tessik.Kind.RIFF_FORM, "is a RIFF form other than RMP3 and WAVE", id="AVI"),
    pytest.param((DATA / "ffmpeg_wave_list.wav").read_bytes(), tessik.RiffError, ValueError, -7,
                 tessik.Kind.WAVE_CHUNK, "fact or data", id="WAVE with a LIST chunk"),
]
# Show mode writes nothing.
REWRITE_FAILURES = [
    pytest.param(frames(PLAIN, 3) + NO_LENGTH + b"\x55" * 100, tessik.RewriteError, ValueError, -9,
                 tessik.Kind.NO_LENGTH, "no frame after it was changed", id="a later frame without a length"),
]
CALLS = [pytest.param(call, *p.values, id=f"{call}, {p.id}") for call in ("read", "scan") for p in FAILURES] + [
    pytest.param("change", *p.values, id=f"change, {p.id}") for p in FAILURES + REWRITE_FAILURES]


def call(name, path, **options):
    if name == "change":
        return tessik.change(path, original=False, **options)
    return getattr(tessik, name)(path, **options)


@pytest.mark.parametrize("name, content, ours, python, status, kind, message", CALLS)
def test_a_failure_raises_its_class_and_pythons_with_the_programs_status(tmp_path, name, content, ours, python,
                                                                          status, kind, message):
    path = tmp_path / "file.mp3"
    if content is not None:
        path.write_bytes(content)
    program = run_program(str(path)) if name != "change" else program_change(path, original=False)
    with pytest.raises(ours) as raised:
        call(name, path)
    failure = raised.value
    assert isinstance(failure, tessik.Error) and isinstance(failure, python)
    assert (failure.status, failure.kind) == (status, kind)
    assert status == program.status or name == "scan"
    assert failure.message.startswith(f"{path}: ") and failure.message.endswith(message)
    assert str(failure) == failure.message and "\n" not in failure.message


# What Python's own classes say of a file that the system refuses: the
# errno's class, errno, strerror and filename as given.
@pytest.mark.parametrize("name", ["read", "scan", "change"])
def test_a_refused_file_is_the_oserror_of_its_errno(tmp_path, name):
    missing, folder = tmp_path / "missing.mp3", tmp_path / "folder.mp3"
    folder.mkdir()
    for path, python, number in [(missing, FileNotFoundError, errno.ENOENT), (folder, IsADirectoryError, errno.EISDIR)]:
        try:
            call(name, path)
        except python as failure:
            assert isinstance(failure, tessik.CannotOpenError)
            assert (failure.errno, failure.strerror, failure.filename) == (number, os.strerror(number), path)
            assert failure.status == -3 and failure.kind == tessik.Kind.CANNOT_OPEN
        else:
            pytest.fail("no exception")
    # A name in bytes comes back in bytes, as the os module gives it.
    with pytest.raises(FileNotFoundError) as raised:
        call(name, os.fsencode(missing))
    assert raised.value.filename == os.fsencode(missing)


def test_a_change_that_fails_gives_how_far_it_came(tmp_path):
    later, first = tmp_path / "later.mp3", tmp_path / "first.mp3"
    later.write_bytes(frames(PLAIN, 3) + NO_LENGTH + b"\x55" * 100)
    first.write_bytes(FREE_FORMAT + bytes(500))
    with pytest.raises(tessik.RewriteError) as raised:
        tessik.change(later, copyright=True)
    assert raised.value.result.end == tessik.WalkEnd.LATER_FRAME_WITHOUT_LENGTH
    assert raised.value.result.after.copyright is True
    with pytest.raises(tessik.RewriteError) as raised:
        tessik.change(first, copyright=True)
    assert raised.value.result.end == tessik.WalkEnd.FIRST_FRAME_WITHOUT_LENGTH
    assert raised.value.result.after.copyright is True and raised.value.result.flag_code == 12
    assert program_change(first, copyright=True).status == raised.value.status == -9
    # The program prints nothing for this one; the exception still says what happened.
    assert isinstance(raised.value, ValueError) and "without a length" in str(raised.value)
    assert repr(raised.value).startswith("RewriteError(status=-9, kind=Kind.NO_LENGTH, message=")


def raise_in_worker(name, path, options):
    call(name, path, **options)


def fields_of(failure):
    fields = {"args": failure.args, "str": str(failure), "repr": repr(failure)}
    fields.update(vars(failure))
    if isinstance(failure, OSError):
        fields.update(errno=failure.errno, strerror=failure.strerror, filename=failure.filename)
    return fields


# An error raised in a worker process reaches the caller as the class it was
# raised as, with the same fields, also those of Python's class.
@pytest.mark.parametrize("name, content, options, python", [
    pytest.param("read", None, {}, FileNotFoundError, id="missing"),
    pytest.param("scan", b"\x11" * 500, {}, ValueError, id="not MPEG"),
    pytest.param("change", frames(PLAIN, 3) + NO_LENGTH + bytes(100), {}, ValueError, id="with how far it came"),
    pytest.param("read", frames(PLAIN, 3), {"timeout": 0}, TimeoutError, id="busy"),
])
def test_an_error_pickles_across_processes(tmp_path, name, content, options, python):
    path = tmp_path / "file.mp3"
    if content is not None:
        path.write_bytes(content)
    with open(path, "rb") if content is not None else open(os.devnull) as held:
        if "timeout" in options:
            fcntl.flock(held, fcntl.LOCK_EX)
        with pytest.raises(tessik.Error) as here:
            call(name, path, **options)
        if content is not None:
            path.write_bytes(content)  # as the change found it
        with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("spawn")) as pool:
            with pytest.raises(tessik.Error) as there:
                pool.submit(raise_in_worker, name, path, options).result()
    assert type(there.value) is type(here.value) and isinstance(there.value, python)
    assert fields_of(there.value) == fields_of(here.value)


@pytest.mark.skipif(os.geteuid() == 0, reason="root opens a read-only file for writing")
def test_a_read_only_file_cannot_be_updated(tmp_path):
    path = copy_fixture("lame_cbr.mp3", tmp_path / "read-only.mp3")
    path.chmod(0o444)
    before = path.read_bytes()
    program = program_change(path, copyright=True)
    with pytest.raises(PermissionError) as raised:
        tessik.change(path, copyright=True)
    assert isinstance(raised.value, tessik.CannotUpdateError)
    assert (raised.value.status, raised.value.errno, raised.value.filename) == (program.status, errno.EACCES, path)
    assert tessik.read(path).flag_code == run_program(str(path)).status  # show mode still reads it
    assert path.read_bytes() == before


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
    (True, TypeError),
    (-1, ValueError),
    (1.5, TypeError),
    (None, TypeError),
])
def test_names_that_are_no_file_names_are_refused(path, error):
    with pytest.raises(error):
        tessik.read(path)
    with pytest.raises(error):
        tessik.change(path, copyright=True)
