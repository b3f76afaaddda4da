# SPDX-License-Identifier: MIT
"""pip install . and pip wheel . offline, from a copy of the source tree,
into fresh virtual environments: the extension carries the core, so import
tessik and a read work with no libtessik.so anywhere the loader looks.
Marked pip: ctest runs them as a test of their own (python_pip)."""

import importlib.util
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from conftest import DATA, ROOT

MISSING = [m for m in ("pip", "setuptools", "wheel", "venv") if importlib.util.find_spec(m) is None]
pytestmark = [pytest.mark.pip,
              pytest.mark.skipif(bool(MISSING), reason=f"needs python3-pip, -setuptools, -wheel and -venv: {MISSING}")]

# The environment of a newcomer's shell: nothing that points at the build.
CLEAN = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH", "PYTHONHOME")}
CLEAN["PIP_NO_CACHE_DIR"] = "1"
OFFLINE = ["--no-build-isolation", "--no-index", "--disable-pip-version-check", "-q"]
READ = ("import sys, tessik; info = tessik.read(sys.argv[1]); "
        "print(tessik.__version__, info.flag_code, tessik.__file__)")


def run(*words, cwd, env=CLEAN):
    done = subprocess.run([str(w) for w in words], cwd=cwd, env=env, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stdout + done.stderr
    return done.stdout


def venv(path):
    # Debian's pip, of the system's site folder, installs into the venv.
    run(sys.executable, "-m", "venv", "--system-site-packages", "--without-pip", path, cwd=path.parent)
    return path / "bin" / "python3"


@pytest.fixture(scope="module")
def source(tmp_path_factory):
    """A copy of the source tree, without the builds and the repository."""
    to = tmp_path_factory.mktemp("pip") / "tessik"
    shutil.copytree(ROOT, to, ignore=lambda folder, names: [
        n for n in names if pathlib.Path(folder) == ROOT and n in ("build", "build-python", ".git")
        or n == "__pycache__"])
    return to


def check_installed(python, prefix):
    out = run(python, "-c", READ, DATA / "lame_cbr.mp3", cwd=prefix)
    version, flag_code, module = out.split()
    project = re.search(r"^project\(tessik VERSION (\S+)", (ROOT / "CMakeLists.txt").read_text(), re.M).group(1)
    assert (version, flag_code) == (project, "4")
    assert pathlib.Path(module).is_relative_to(prefix)
    extension = list(pathlib.Path(module).parent.glob("_tessik*.so"))
    assert len(extension) == 1
    if shutil.which("readelf"):
        assert "libtessik" not in run("readelf", "-d", extension[0], cwd=prefix)


def readme_pip_recipe():
    """The README's lines that install the module with pip, apt-get's aside."""
    section = (ROOT / "README.md").read_text(encoding="utf-8").split("\n## Use it from Python\n", 1)[1]
    block = section.split("\n```sh\n", 1)[1].split("\n```", 1)[0]
    assert "pip install" in block, block
    return "\n".join(line for line in block.splitlines() if not line.startswith("apt-get "))


def test_pip_install_from_the_source_tree_into_a_venv(source, tmp_path):
    # The README's recipe, in the source tree as a newcomer runs it, with a
    # python3 first on PATH that is not Debian's and sees none of its
    # setuptools and wheel (pyenv's, one built locally): the recipe must not
    # depend on it.
    other = tmp_path / "other-python"
    other.mkdir()
    for name in ("python3", "python"):
        (other / name).write_text("#!/bin/sh\necho 'a python3 without Debian setuptools or wheel' >&2\nexit 1\n")
        (other / name).chmod(0o755)
    newcomer = dict(CLEAN, PATH=f"{other}{os.pathsep}{CLEAN.get('PATH', os.defpath)}")
    run("sh", "-ec", readme_pip_recipe(), cwd=source, env=newcomer)
    check_installed(source / "venv" / "bin" / "python3", source / "venv")
    # The build stays in its own folder, apart from the presets' build/.
    assert (source / "build-python").is_dir() and not (source / "build").exists()


def test_pip_wheel_installs_into_a_venv(source, tmp_path):
    run(sys.executable, "-m", "pip", "wheel", *OFFLINE, "--no-deps", "-w", tmp_path / "wheels", source, cwd=tmp_path)
    wheels = list((tmp_path / "wheels").glob("tessik-*.whl"))
    assert len(wheels) == 1
    python = venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", *OFFLINE, wheels[0], cwd=tmp_path)
    check_installed(python, tmp_path / "venv")
