# SPDX-License-Identifier: MIT
"""Ctrl+C during a long change: the walk stops between two blocks, every
frame whole and the first frame as it was, KeyboardInterrupt is raised, and
the same change again finishes the edit."""

import os
import signal
import threading
import time

import tessik
from conftest import DATA, program_change
from frames import frame_length, frame_offsets, long_stream

# Small frames, each with a CRC word to keep: the slowest walk of the
# fixtures, about 50 ms for this size on the development machine.
FIXTURE = "crc_twolame_22k_joint_64.mp2"
SIZE = 48_000_000
CHOICES = {"copyright": True, "original": False}


def test_ctrl_c_stops_a_long_change_between_two_blocks(tmp_path):
    original = long_stream((DATA / FIXTURE).read_bytes(), SIZE)
    offsets = frame_offsets(original, 0)
    assert offsets[-1] + frame_length(original[offsets[-1]:]) == len(original), "frames to the end"
    by_program = tmp_path / "program.mp2"
    by_program.write_bytes(original)
    assert program_change(by_program, **CHOICES).status >= 0
    complete = by_program.read_bytes()
    path = tmp_path / "module.mp2"
    path.write_bytes(original)

    # Ctrl+C comes as from a terminal, once the change has written its first
    # block: the second frame's header then shows the new flags.
    second = slice(offsets[1], offsets[1] + 4)
    assert complete[second] != original[second]
    running = True
    gate = threading.Lock()

    def press_ctrl_c():
        with open(path, "rb") as watched:
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if os.pread(watched.fileno(), 4, second.start) != original[second]:
                    with gate:
                        if running:
                            os.kill(os.getpid(), signal.SIGINT)
                    return
                time.sleep(0.0002)

    watcher = threading.Thread(target=press_ctrl_c)
    interrupted = False
    try:
        try:
            watcher.start()
            tessik.change(path, **CHOICES)
        finally:
            with gate:
                running = False
            watcher.join()
            # Runs the handler of a signal that came after the change ended,
            # inside this try.
            signal.pthread_sigmask(signal.SIG_BLOCK, [])
    except KeyboardInterrupt:
        interrupted = True
    assert interrupted

    after = path.read_bytes()
    assert len(after) == len(original)
    assert after[:offsets[1]] == original[:offsets[1]], "the first frame is as it was"
    changed, torn = [], []
    for at, end in zip(offsets[1:], offsets[2:] + [len(original)]):
        frame = after[at:end]
        changed.append(frame == complete[at:end])
        if not changed[-1] and frame != original[at:end]:
            torn.append(at)
    assert not torn, f"frames neither as they were nor as a whole run leaves them, at {torn[:5]}"
    assert changed == sorted(changed, reverse=True), "the changed frames are those before the stop"
    assert 0 < sum(changed) < len(changed), "the change finished before Ctrl+C stopped it"

    result = tessik.change(path, **CHOICES)
    assert result.end == tessik.WalkEnd.COMPLETE
    assert path.read_bytes() == complete
