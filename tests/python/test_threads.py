# SPDX-License-Identifier: MIT
"""Changes on other threads than the main one, two files at once: each file
is left as a run alone leaves it."""

import concurrent.futures
import threading

import tessik
from conftest import DATA, program_change
from frames import long_stream

# Long enough for the two walks to overlap.
SIZE = 8_000_000


def test_two_threads_change_two_files_at_once(tmp_path):
    jobs = [("lame_vbr.mp3", {"copyright": True, "original": False}),
            ("crc_twolame_44k_joint_64.mp2", {"private": True, "emphasis": tessik.Emphasis.MICROSEC_50_15})]
    alone, together = [], []
    for i, (fixture, _) in enumerate(jobs):
        content = long_stream((DATA / fixture).read_bytes(), SIZE)
        for folder, names in (("alone", alone), ("together", together)):
            (tmp_path / folder).mkdir(exist_ok=True)
            names.append(tmp_path / folder / f"{i}.mp3")
            names[-1].write_bytes(content)
    statuses = [program_change(path, **choices).status for path, (_, choices) in zip(alone, jobs)]

    both_started = threading.Barrier(len(jobs))

    def change(path, choices):
        assert threading.current_thread() is not threading.main_thread()
        both_started.wait()
        return tessik.change(path, **choices)

    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        results = list(pool.map(change, together, [choices for _, choices in jobs]))
    assert [r.flag_code for r in results] == statuses
    for mine, theirs in zip(together, alone):
        assert mine.read_bytes() == theirs.read_bytes()

