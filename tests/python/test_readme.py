# SPDX-License-Identifier: MIT
"""The example that the README shows, doc/examples/mark.py, runs as it
stands, and the stubs name what the compiled part has."""

import ast
import pydoc
import pathlib
import shutil
import subprocess
import sys

import tessik
from conftest import ROOT, copy_fixture, program_change
from frames import PLAIN, frames
from tessik import _tessik


MARK_PY = ROOT / "doc" / "examples" / "mark.py"


def test_the_example_marks_a_song(tmp_path):
    shutil.copyfile(MARK_PY, tmp_path / "mark.py")
    song = copy_fixture("lame_cbr.mp3", tmp_path / "song.mp3")
    by_program = copy_fixture("lame_cbr.mp3", tmp_path / "program.mp3")
    done = subprocess.run([sys.executable, "mark.py"], cwd=tmp_path, capture_output=True, text=True, check=False)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == "copyright False original True emphasis NONE\nflag code 4 -> 8\n"
    assert program_change(by_program, copyright=True, original=False).status == 8
    assert song.read_bytes() == by_program.read_bytes()
    # Again: nothing left to change, the same output but for the codes.
    again = subprocess.run([sys.executable, "mark.py"], cwd=tmp_path, capture_output=True, text=True, check=False)
    assert again.stdout == "copyright True original False emphasis NONE\nflag code 8 -> 8\n"


def test_the_example_reports_a_failure(tmp_path):
    shutil.copyfile(MARK_PY, tmp_path / "mark.py")
    # Read, but not rewritten to its end: its fourth frame has no length.
    (tmp_path / "song.mp3").write_bytes(frames(PLAIN, 3) + bytes((0xFF, 0xFB, 0xF0, 0x64)) + bytes(100))
    done = subprocess.run([sys.executable, "mark.py"], cwd=tmp_path, capture_output=True, text=True, check=False)
    assert (done.returncode, done.stderr) == (1, "")
    assert done.stdout.startswith("copyright False original True emphasis NONE\nfailed with -9 ")
    assert "song.mp3" in done.stdout and "without a length" in done.stdout
    # A file that cannot be opened fails in the read, inside the same try.
    (tmp_path / "song.mp3").unlink()
    done = subprocess.run([sys.executable, "mark.py"], cwd=tmp_path, capture_output=True, text=True, check=False)
    assert (done.returncode, done.stderr) == (1, "")
    assert done.stdout.startswith("failed with -3 ") and "song.mp3" in done.stdout


def test_the_stubs_name_what_the_compiled_part_has():
    stub = ast.parse((pathlib.Path(_tessik.__file__).parent / "_tessik.pyi").read_text(encoding="utf-8"))
    stubbed = {node.name for node in stub.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    stubbed |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    assert stubbed == {name for name in dir(_tessik) if not name.startswith("_")}
    # And each struct's fields, which the package takes by name.
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            fields = {item.target.id for item in node.body if isinstance(item, ast.AnnAssign)}
            assert fields == {name for name in dir(getattr(_tessik, node.name)) if not name.startswith("_")}
    assert (pathlib.Path(tessik.__file__).parent / "py.typed").is_file()
    assert all(hasattr(tessik, name) for name in tessik.__all__)


def test_help_says_what_each_call_takes_gives_and_raises():
    assert tessik.show is tessik.read and tessik.file_info is tessik.read
    assert "show and file_info" in pydoc.render_doc(tessik, renderer=pydoc.plaintext)
    for call in (tessik.read, tessik.change, tessik.scan):
        text = pydoc.render_doc(call, renderer=pydoc.plaintext)
        assert all(word in text for word in ("Takes:", "Gives:", "Raises:", "timeout", "descriptor")), call
