# SPDX-License-Identifier: MIT
"""cmake --install of the component python under another prefix: the package
lands in the site folder of the prefix, and the module finds libtessik in
the prefix's library folder without help from the environment."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from conftest import ROOT

# ctest gives them; run by hand, the test preset's build is taken.
BUILD = os.environ.get("TESSIK_BUILD_DIR", str(ROOT / "build/test"))
LIBRARY = os.environ.get("TESSIK_LIBRARY_FILE", os.path.join(BUILD, "libtessik.so.1"))


def test_the_installed_module_finds_the_library_in_the_prefix(tmp_path):
    cache = (pathlib.Path(BUILD) / "CMakeCache.txt").read_text(encoding="utf-8")
    place = dict(re.findall(r"^(CMAKE_INSTALL_LIBDIR|TESSIK_PYTHON_INSTALL_DIR):\w+=(.*)$", cache, re.M))
    prefix = tmp_path / "prefix"
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD, "--component", "python",
                    "--prefix", str(prefix)], check=True, capture_output=True)
    package = prefix / place["TESSIK_PYTHON_INSTALL_DIR"] / "tessik"
    assert {p.name for p in package.iterdir()} >= {"__init__.py", "_tessik.pyi", "py.typed"}
    assert re.fullmatch(r"lib/python3(\.\d+)?/(dist|site)-packages", place["TESSIK_PYTHON_INSTALL_DIR"])
    # The library as its own install rule puts it there.
    (prefix / place["CMAKE_INSTALL_LIBDIR"]).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(LIBRARY, prefix / place["CMAKE_INSTALL_LIBDIR"] / "libtessik.so.1")
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(package.parent)
    done = subprocess.run([sys.executable, "-c", "import tessik; print(tessik.__file__, tessik.__version__)"],
                          env=environment, cwd=tmp_path, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(str(package / "__init__.py"))
