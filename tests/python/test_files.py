# SPDX-License-Identifier: MIT
"""What read, change and scan take besides a name: an open file object or a
descriptor, which stay the caller's; and timeout= for another program's
lock, by flock and by a record lock, with Ctrl+C while waiting."""

import contextlib
import errno
import os
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import tessik
from conftest import copy_fixture, program_change

FIXTURE = "lame_cbr.mp3"


def given(form, path, mode, opened):
    """The file argument of a form; a file object or descriptor is kept in opened to be closed."""
    if form == "name":
        return path
    handle = open(path, mode)  # noqa: SIM115 - the test closes it
    opened.append(handle)
    return handle if form == "file object" else handle.fileno()


@pytest.mark.parametrize("form", ["name", "file object", "descriptor"])
def test_a_file_object_or_descriptor_gives_what_the_name_gives(tmp_path, form):
    path = copy_fixture(FIXTURE, tmp_path / "song.mp3")
    by_program = copy_fixture(FIXTURE, tmp_path / "program.mp3")
    expected = tessik.read(path), tessik.scan(path)
    opened = []
    try:
        assert tessik.read(given(form, path, "rb", opened)) == expected[0]
        assert tessik.scan(given(form, path, "rb", opened)) == expected[1]
        # Renamed after the open: the open file is what the call works on.
        target = given(form, path, "r+b", opened)
        if form != "name":
            path = path.rename(tmp_path / "renamed.mp3")
        result = tessik.change(target, copyright=True, original=False)
        assert result.flag_code == program_change(by_program, copyright=True, original=False).status
        assert result.before == expected[0]
        assert all(not f.closed for f in opened), "the caller's files stay open"
    finally:
        for handle in opened:
            handle.close()
    assert path.read_bytes() == by_program.read_bytes()


def test_a_read_only_file_object_cannot_be_changed(tmp_path):
    path = copy_fixture(FIXTURE, tmp_path / "song.mp3")
    before = path.read_bytes()
    with open(path, "rb") as handle:
        with pytest.raises(tessik.CannotUpdateError) as raised:
            tessik.change(handle, copyright=True)
    failure = raised.value
    assert isinstance(failure, OSError) and failure.status == -4 and failure.kind == tessik.Kind.CANNOT_UPDATE
    assert (failure.errno, failure.filename) == (errno.EBADF, str(path))
    assert str(path) in failure.message
    assert path.read_bytes() == before


@contextlib.contextmanager
def append_only(path):
    """The append-only attribute on the file while the block runs."""
    if shutil.which("chattr") is None:
        pytest.skip("chattr is missing: apt-get install e2fsprogs")
    done = subprocess.run(["chattr", "+a", str(path)], capture_output=True, text=True, check=False)
    if done.returncode != 0:
        pytest.skip(f"chattr +a is refused here (it needs root and a file system such as ext4 or xfs): "
                    f"{done.stderr.strip()}")
    try:
        yield
    finally:
        subprocess.run(["chattr", "-a", str(path)], check=True)


# Opened for appending, a file's writes go to its end whatever their offset
# (an append-only file opens for writing no other way): refused as a
# read-only one is, the file untouched.
@pytest.mark.parametrize("form", ["file object", "descriptor", "append-only file"])
def test_a_file_opened_for_appending_cannot_be_changed(tmp_path, form):
    path = copy_fixture(FIXTURE, tmp_path / "song.mp3")
    before = path.read_bytes()
    with contextlib.ExitStack() as held:
        if form == "append-only file":
            held.enter_context(append_only(path))
        if form == "descriptor":
            file = os.open(path, os.O_RDWR | os.O_APPEND)
            held.callback(os.close, file)
            label = f"descriptor {file}"
        else:
            file = held.enter_context(open(path, "a+b" if form == "file object" else "ab+"))
            label = str(path)
        with pytest.raises(tessik.CannotUpdateError) as raised:
            tessik.change(file, copyright=True)
    failure = raised.value
    assert (failure.status, failure.kind, failure.errno) == (-4, tessik.Kind.CANNOT_UPDATE, errno.EBADF)
    assert failure.message == f"{label}: cannot be changed in place: opened for appending"
    assert path.read_bytes() == before


@pytest.mark.parametrize("argument, error", [(-0.5, ValueError), (float("nan"), ValueError), ("1", TypeError),
                                             (True, TypeError)])
def test_a_timeout_that_is_no_number_of_seconds_is_refused(tmp_path, argument, error):
    with pytest.raises(error):
        tessik.read(tmp_path / "missing.mp3", timeout=argument)


# Another program holding the file locked for writing, by each of the two
# locks a POSIX program takes.
HOLDER = """
import fcntl, sys, time
with open(sys.argv[1], "r+b") as f:
    if sys.argv[2] == "flock":
        fcntl.flock(f, fcntl.LOCK_EX)
    else:
        fcntl.lockf(f, fcntl.LOCK_EX)
    print("held", flush=True)
    time.sleep(float(sys.argv[3]))
"""


def hold(path, lock, seconds):
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(path), lock, str(seconds)], stdout=subprocess.PIPE,
                              text=True)
    assert holder.stdout.readline() == "held\n"
    return holder


CALLS = {
    "read": lambda path, **options: tessik.read(path, **options),
    "scan": lambda path, **options: tessik.scan(path, **options),
    "change": lambda path, **options: tessik.change(path, copyright=True, **options),
}


@pytest.mark.parametrize("lock", ["flock", "fcntl"])
@pytest.mark.parametrize("call", CALLS)
def test_a_lock_held_past_the_timeout_is_a_timeout_error(tmp_path, lock, call):
    path = copy_fixture(FIXTURE, tmp_path / "song.mp3")
    before = path.read_bytes()
    holder = hold(path, lock, 30)
    try:
        for timeout, least in [(0, 0.0), (0.2, 0.2)]:
            start = time.monotonic()
            with pytest.raises(TimeoutError) as raised:
                CALLS[call](path, timeout=timeout)
            assert time.monotonic() - start >= least
            failure = raised.value
            assert isinstance(failure, tessik.BusyError) and isinstance(failure, tessik.Error)
            assert (failure.status, failure.kind) == (-21, tessik.Kind.BUSY)
            assert str(path) in failure.message
    finally:
        holder.kill()
        holder.wait()
    assert path.read_bytes() == before
    # Once the lock is gone, the same call goes through.
    CALLS[call](path, timeout=0)


# Without a timeout, and with one longer than the clock holds (1e10 s, about
# 317 years), the call is still waiting when the holder lets go.
@pytest.mark.parametrize("timeout", [None, 1e10, float("inf")])
def test_without_a_timeout_the_call_waits_for_the_lock(tmp_path, timeout):
    path = copy_fixture(FIXTURE, tmp_path / "song.mp3")
    holder = hold(path, "flock", 0.3)
    start = time.monotonic()
    assert tessik.change(path, copyright=True, timeout=timeout).after.copyright is True
    assert time.monotonic() - start >= 0.2
    holder.wait()


@pytest.mark.parametrize("call", CALLS)
def test_ctrl_c_stops_a_call_waiting_for_the_lock(tmp_path, call):
    path = copy_fixture(FIXTURE, tmp_path / "song.mp3")
    before = path.read_bytes()
    holder = hold(path, "fcntl", 30)
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    try:
        timer.start()
        start = time.monotonic()
        with pytest.raises(KeyboardInterrupt):
            CALLS[call](path)
        assert time.monotonic() - start < 10
    finally:
        timer.cancel()
        holder.kill()
        holder.wait()
    assert path.read_bytes() == before
