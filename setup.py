# SPDX-License-Identifier: MIT
"""The extension tessik._tessik for pip, built by the project's CMake build:
the module linked with the static libtessik, so that it carries the core
inside it. The CMake build folder is build-python/, apart from the presets'
build/; the version is project()'s in CMakeLists.txt."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
BUILD = ROOT / "build-python"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text(encoding="utf-8")
    return re.search(r"^project\(tessik VERSION (\S+)", text, re.M).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        cmake = os.environ.get("CMAKE", shutil.which("cmake") or "cmake")
        build = BUILD / "cmake"
        subprocess.run([cmake, "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=OFF", "-DTESSIK_SCAN_PROGRAM=OFF", "-DTESSIK_LIBRARY=ON",
                        "-DTESSIK_PYTHON=ON", "-DTESSIK_PYTHON_STATIC=ON", f"-DPython_EXECUTABLE={sys.executable}"],
                       check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run([cmake, "--build", str(build), "--target", "tessik_python", "-j", jobs], check=True)
        built = list((build / "python" / "tessik").glob("_tessik*" + os.path.splitext(self.get_ext_filename("x"))[1]))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build gave {built}, not one module")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


BUILD.mkdir(exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[Extension("tessik._tessik", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own folders, beside CMake's, out of the presets' build/.
    options={"build": {"build_base": str(BUILD / "setuptools")}, "egg_info": {"egg_base": str(BUILD)}},
)
