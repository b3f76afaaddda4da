# SPDX-License-Identifier: MIT
"""What the tests of the Python module share: the tessik program, which each
test's results are checked against, and the fixtures of tests/data.

ctest gives the program's path in TESSIK_PROGRAM and the fixtures' folder in
TESSIK_TEST_DATA; run by hand, the test preset's build is taken."""

import dataclasses
import os
import pathlib
import shutil
import subprocess

import tessik

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROGRAM = os.environ.get("TESSIK_PROGRAM", str(ROOT / "build/test/tessik"))
DATA = pathlib.Path(os.environ.get("TESSIK_TEST_DATA", str(ROOT / "tests/data")))
FIXTURES = sorted(p.name for p in DATA.iterdir() if p.suffix in (".mp3", ".mp2", ".wav"))

_OPTIONS = {"private": "-p", "copyright": "-c", "original": "-o", "emphasis": "-e"}


@dataclasses.dataclass
class Run:
    status: int  # as the program returns it: negative for a failure
    out: str
    err: str


def run_program(*words):
    done = subprocess.run([PROGRAM, *words], capture_output=True, check=False)
    status = done.returncode - 256 if done.returncode > 127 else done.returncode
    return Run(status, done.stdout.decode("utf-8", "surrogateescape"), done.stderr.decode("utf-8", "surrogateescape"))


def option_words(**choices):
    """The program's option pairs for a change's keyword arguments."""
    words = []
    for field, value in choices.items():
        if value is None:
            continue
        if value is tessik.KEEP:
            value = 4 if field == "emphasis" else 2
        words += [_OPTIONS[field], str(int(value))]
    return words


def program_change(path, **choices):
    return run_program(*option_words(**choices), os.fsencode(path))


def copy_fixture(name, to):
    shutil.copyfile(DATA / name, to)
    return to



def pytest_configure(config):
    config.addinivalue_line("markers", "pip: builds and installs the package with pip (slow: a build of its own)")
