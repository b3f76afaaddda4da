# SPDX-License-Identifier: MIT
"""cmake --install under another prefix, of the component python or of the
whole build: the package lands in the site folder of the prefix, and the
module finds libtessik in the prefix's library folder without help from the
environment."""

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


def install(prefix, destdir=None, component=("--component", "python")):
    environment = dict(os.environ)
    if destdir:
        environment["DESTDIR"] = str(destdir)
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", BUILD, *component,
                    "--prefix", str(prefix)], check=True, capture_output=True, env=environment)


def test_a_plain_install_installs_the_module_too(tmp_path):
    install(tmp_path / "prefix", component=())
    assert len(list((tmp_path / "prefix").glob("lib/python3.*/*-packages/tessik/__init__.py"))) == 1


def test_the_installed_module_finds_the_library_in_the_prefix(tmp_path):
    cache = (pathlib.Path(BUILD) / "CMakeCache.txt").read_text(encoding="utf-8")
    libdir = re.search(r"^CMAKE_INSTALL_LIBDIR:\w+=(.*)$", cache, re.M).group(1)
    prefix = tmp_path / "prefix"
    install(prefix)
    # Debian's python3 reads lib/python3.X/dist-packages under a prefix such as /usr/local.
    packages = list(prefix.glob("lib/python3.*/*-packages/tessik"))
    assert len(packages) == 1, list(prefix.rglob("*"))
    package = packages[0]
    assert {p.name for p in package.iterdir()} >= {"__init__.py", "_tessik.pyi", "py.typed"}
    # The library as its own install rule puts it there.
    (prefix / libdir).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(LIBRARY, prefix / libdir / "libtessik.so.1")
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    environment["PYTHONPATH"] = str(package.parent)
    done = subprocess.run([sys.executable, "-c", "import tessik; print(tessik.__file__, tessik.__version__)"],
                          env=environment, cwd=tmp_path, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(str(package / "__init__.py"))


def test_under_usr_the_package_goes_where_debian_keeps_its_own(tmp_path):
    # As the Debian package installs it, whatever prefix the build was configured with.
    install("/usr", destdir=tmp_path)
    assert (tmp_path / "usr/lib/python3/dist-packages/tessik/__init__.py").is_file()
