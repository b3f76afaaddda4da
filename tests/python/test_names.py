# SPDX-License-Identifier: MIT
"""File names as str, bytes and path-like, beyond ASCII: each reaches the
file that the program reaches by the same bytes, and a failure's line
and filename give the name back as it was given."""

import os
import pathlib
import sys

import pytest

import tessik
from conftest import copy_fixture, program_change, run_program

NAMES = ["Motörhead – Ace of Spades.mp3", "東京 ♫.mp3", "plain.mp3"]
if sys.platform != "win32":
    NAMES.append(os.fsdecode(b"caf\xe9 latin-1.mp3"))  # not UTF-8: its bytes reach the system as they are



class BytesPath:
    """A path-like object of another kind than pathlib's: one that gives bytes."""

    def __init__(self, text):
        self.text = text

    def __fspath__(self):
        return os.fsencode(self.text)


FORMS = {"str": str, "bytes": os.fsencode, "Path": pathlib.Path, "path-like of bytes": BytesPath}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("name", NAMES, ids=lambda n: os.fsencode(n).decode("ascii", "backslashreplace"))
def test_names_in_every_form_reach_the_file(tmp_path, name, form):
    by_program = copy_fixture("lame_flags.mp3", tmp_path / "program.mp3")
    path = copy_fixture("lame_flags.mp3", tmp_path / name)
    given = FORMS[form](str(path))
    assert tessik.read(given).flag_code == run_program(str(by_program)).status
    assert tessik.change(given, original=True).flag_code == program_change(by_program, original=True).status
    assert path.read_bytes() == by_program.read_bytes()


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("name", NAMES, ids=lambda n: os.fsencode(n).decode("ascii", "backslashreplace"))
def test_a_missing_name_comes_back_in_the_lines(tmp_path, name, form):
    path = str(tmp_path / name)
    given = FORMS[form](path)
    with pytest.raises(tessik.CannotOpenError) as raised:
        tessik.read(given)
    assert raised.value.message == f"{path}: cannot be opened: No such file or directory"
    assert raised.value.filename is given
    assert path in run_program(os.fsencode(path)).err
