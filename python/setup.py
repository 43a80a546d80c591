# SPDX-License-Identifier: MIT
"""Builds the module tenvik from a checkout: `pip install ./python`.

The extension is compiled from the project's own sources, src/codec and
include/, with the flags of the CMake build (the top-level CMakeLists.txt):
the engine is C++20, the extension C11, both optimised as a Release build,
with the large-file definitions and hidden symbols.  The engine's sources
are read from CMakeLists.txt and the version from include/tenvik/tenvik.h,
so neither is written twice.
"""
import os
import re
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.install import install

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# As the CMake build compiles every object (add_compile_options,
# add_compile_definitions, a Release build's -O3 -DNDEBUG, the hidden
# visibility of the engine's objects and of the extension).
DEFINES = [("_FILE_OFFSET_BITS", "64"), ("_TIME_BITS", "64"), ("NDEBUG", None)]
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic"]
CXX_FLAGS = ["-std=c++20", "-O3", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden"] + WARNINGS
C_FLAGS = ["-std=c11", "-O3", "-fvisibility=hidden"] + WARNINGS
# The module exports its entry point alone (_tenvik.map says why), where the
# linker takes a version script, as CMake's build links it.
EXPORTS = "_tenvik.map"
if sys.platform in ("darwin", "win32", "cygwin"):
    LINK_FLAGS = []
else:
    LINK_FLAGS = ["-Wl,--version-script=" + os.path.join(HERE, EXPORTS)]


def _checkout_file(*parts):
    path = os.path.join(ROOT, *parts)
    if not os.path.exists(path):
        raise SystemExit(
            f"tenvik: {path} is missing: the module is built from a checkout of the whole "
            "project (pip install ./python from its top directory)"
        )
    with open(path, encoding="utf-8") as f:
        return f.read()


def project_version():
    header = _checkout_file("include", "tenvik", "tenvik.h")
    parts = []
    for part in ("MAJOR", "MINOR", "RELEASE"):
        match = re.search(rf"^#define TENVIK_VERSION_{part} +(\d+)$", header, re.M)
        if match is None:
            raise SystemExit(f"tenvik: include/tenvik/tenvik.h does not define TENVIK_VERSION_{part}")
        parts.append(match.group(1))
    return ".".join(parts)


def engine_sources():
    # The library's objects, as the CMake target tenvik_objects lists them.
    cmake = _checkout_file("CMakeLists.txt")
    match = re.search(r"add_library\(tenvik_objects OBJECT\s+([^)]*)\)", cmake)
    if match is None:
        raise SystemExit("tenvik: CMakeLists.txt has no add_library(tenvik_objects OBJECT ...)")
    return [os.path.join(ROOT, name) for name in match.group(1).split()]


class BuildEngineAndExtension(build_ext):
    """Compiles the C++ engine with the C++ compiler, then links it into the extension."""

    def finalize_options(self):
        super().finalize_options()
        # Every build compiles the engine anew and links the extension anew.
        # pip builds in place, in the build/ that an earlier build left, and
        # setuptools would skip the link when no dependency is newer than
        # the extension: to the second, so that a change made in the second
        # of the last build would be missed, and an old engine installed
        # under a new version.  The engine is small; a build takes seconds.
        self.force = True

    def build_extension(self, ext):
        compiler = self.compiler
        saved = compiler.compiler_so
        # The interpreter's C compiler command carries its own flags (-g,
        # -fwrapv, -O2 ...); the engine gets the C++ compiler with the
        # build's flags alone, as CMake compiles it.
        compiler.set_executable("compiler_so", list(compiler.compiler_cxx))
        try:
            objects = compiler.compile(
                engine_sources(),
                output_dir=self.build_temp,
                macros=DEFINES,
                include_dirs=[os.path.join(ROOT, "src"), os.path.join(ROOT, "include")],
                extra_postargs=CXX_FLAGS,
                depends=ext.depends,
            )
        finally:
            compiler.compiler_so = saved
        ext.extra_objects = objects
        super().build_extension(ext)


class Install(install):
    # Debian's setuptools, which /usr/share/python-wheels offers to the venvs
    # of any interpreter (python3-setuptools-whl), asks the install command
    # for two options of Debian's own (install_layout, prefix_option) that
    # only Debian's Python defines; elsewhere they are None, Debian's default.
    install_layout = None
    prefix_option = None


setup(
    name="tenvik",
    version=project_version(),
    description="Adaptive order-0 binary arithmetic coder, in the shape of bz2",
    license="MIT",
    python_requires=">=3.9",
    packages=["tenvik"],
    package_data={"tenvik": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "tenvik._tenvik",
            sources=["tenvik/_tenvik.c"],
            include_dirs=[os.path.join(ROOT, "include")],
            define_macros=DEFINES,
            extra_compile_args=C_FLAGS,
            extra_link_args=LINK_FLAGS,
            # The engine's objects are C++: the C++ driver links the
            # extension and its runtime.
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildEngineAndExtension, "install": Install},
    zip_safe=False,
)
