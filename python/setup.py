# SPDX-License-Identifier: MIT
"""Builds the module tenvik: `pip install ./python` from a checkout, or
`python -m build` (a source distribution, then a wheel from it).

The extension is compiled from the project's own sources, src/codec and
include/, with the flags of the CMake build (the top-level CMakeLists.txt):
the engine is C++20, the extension C11, both optimised as a Release build,
with the large-file definitions and hidden symbols.  The engine's sources
are read from CMakeLists.txt and the version from include/tenvik/tenvik.h,
so neither is written twice.

A source distribution carries a copy of what the build reads, made when it
is packed: the engine's sources and the headers they include under engine/,
with the list of sources in engine/sources.txt.  So it builds wherever it
is unpacked, as a checkout does.
"""
import os
import re
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.install import install
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))

# Where the engine is: in a source distribution, the copy under engine/; in
# a checkout, the project around this directory.
ENGINE_COPY = "engine"
if os.path.isdir(os.path.join(HERE, ENGINE_COPY)):
    ROOT = os.path.join(HERE, ENGINE_COPY)
    SOURCE_LIST = "sources.txt"
else:
    ROOT = os.path.dirname(HERE)
    SOURCE_LIST = "CMakeLists.txt"
# The directories that the engine's includes are found in, as CMake gives
# them to its objects (src and include).
INCLUDE_DIRS = ["src", "include"]

# As the CMake build compiles every object (add_compile_options,
# add_compile_definitions, a Release build's -O3 -DNDEBUG, the hidden
# visibility of the engine's objects and of the extension, and the engine's
# -fno-exceptions -fno-rtti).
DEFINES = [("_FILE_OFFSET_BITS", "64"), ("_TIME_BITS", "64"), ("NDEBUG", None)]
WARNINGS = ["-Wall", "-Wextra", "-Wpedantic"]
CXX_FLAGS = ["-std=c++20", "-O3", "-fPIC", "-fvisibility=hidden", "-fvisibility-inlines-hidden",
             "-fno-exceptions", "-fno-rtti"] + WARNINGS
C_FLAGS = ["-std=c11", "-O3", "-fvisibility=hidden"] + WARNINGS
# The module exports its entry point alone (_tenvik.map says why), where the
# linker takes a version script, as CMake's build links it.
EXPORTS = "_tenvik.map"
if sys.platform in ("darwin", "win32", "cygwin"):
    LINK_FLAGS = []
else:
    LINK_FLAGS = ["-Wl,--version-script=" + os.path.join(HERE, EXPORTS)]


def _engine_file(name):
    path = os.path.join(ROOT, name)
    if not os.path.exists(path):
        raise SystemExit(
            f"tenvik: {path} is missing: the module is built from a checkout of the whole "
            "project (pip install ./python from its top directory) or from its source "
            "distribution (python -m build makes one), which carries the engine with it"
        )
    return path


def _read(name):
    with open(_engine_file(name), encoding="utf-8") as f:
        return f.read()


def project_version():
    header = _read(os.path.join("include", "tenvik", "tenvik.h"))
    parts = []
    for part in ("MAJOR", "MINOR", "RELEASE"):
        match = re.search(rf"^#define TENVIK_VERSION_{part} +(\d+)$", header, re.M)
        if match is None:
            raise SystemExit(f"tenvik: include/tenvik/tenvik.h does not define TENVIK_VERSION_{part}")
        parts.append(match.group(1))
    return ".".join(parts)


def engine_sources():
    """The library's objects, as the CMake target tenvik_objects lists them."""
    text = _read(SOURCE_LIST)
    if SOURCE_LIST == "sources.txt":
        return text.split()
    match = re.search(r"add_library\(tenvik_objects OBJECT\s+([^)]*)\)", text)
    if match is None:
        raise SystemExit("tenvik: CMakeLists.txt has no add_library(tenvik_objects OBJECT ...)")
    return match.group(1).split()


def engine_headers(sources):
    """The headers that the sources include, and those that they include, in turn.

    Found as the compiler finds a quoted include: beside the file that
    includes it, then in the include directories.  The public header, which
    the extension includes, is among them.
    """
    public = os.path.join("include", "tenvik", "tenvik.h")
    seen, pending = set(sources) | {public}, list(sources) + [public]
    while pending:
        name = pending.pop()
        for included in re.findall(r'^\s*#\s*include\s+"([^"]+)"', _read(name), re.M):
            candidates = [os.path.join(os.path.dirname(name), included)]
            candidates += [os.path.join(directory, included) for directory in INCLUDE_DIRS]
            found = next((c for c in map(os.path.normpath, candidates) if os.path.exists(os.path.join(ROOT, c))),
                         None)
            if found is not None and found not in seen:
                seen.add(found)
                pending.append(found)
    return sorted(seen - set(sources))


SOURCES = engine_sources()
HEADERS = engine_headers(SOURCES)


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
                [os.path.join(ROOT, name) for name in SOURCES],
                output_dir=self.build_temp,
                macros=DEFINES,
                include_dirs=[os.path.join(ROOT, directory) for directory in INCLUDE_DIRS],
                extra_postargs=CXX_FLAGS,
                depends=ext.depends,
            )
        finally:
            compiler.compiler_so = saved
        ext.extra_objects = objects
        super().build_extension(ext)


class SdistWithEngine(sdist):
    """A source distribution that carries the engine, so that it builds anywhere."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        engine = os.path.join(base_dir, ENGINE_COPY)
        for name in SOURCES + HEADERS:
            target = os.path.join(engine, name)
            self.mkpath(os.path.dirname(target))
            self.copy_file(_engine_file(name), target)
        with open(os.path.join(engine, "sources.txt"), "w", encoding="utf-8") as f:
            f.write("".join(name + "\n" for name in SOURCES))


class Install(install):
    # Debian's setuptools, which /usr/share/python-wheels offers to the venvs
    # of any interpreter (python3-setuptools-whl), asks the install command
    # for two options of Debian's own (install_layout, prefix_option) that
    # only Debian's Python defines; elsewhere they are None, Debian's default.
    install_layout = None
    prefix_option = None


with open(os.path.join(HERE, "README.md"), encoding="utf-8") as readme:
    LONG_DESCRIPTION = readme.read()

setup(
    name="tenvik",
    version=project_version(),
    description="Adaptive order-0 binary arithmetic coder, in the shape of bz2",
    long_description=LONG_DESCRIPTION,
    long_description_content_type="text/markdown",
    author="The tenvik developers",
    # No Home-page or Project-URL: the project publishes no address of its
    # own yet, and a guessed one would send users to somebody else's page.
    license="MIT",
    # python/LICENSE is the project's LICENSE (a link to it in a checkout),
    # so that the licence goes into every source distribution and wheel.
    license_files=["LICENSE"],
    python_requires=">=3.9",
    packages=["tenvik"],
    package_data={"tenvik": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "tenvik._tenvik",
            sources=["tenvik/_tenvik.c"],
            # What the extension is built from beside its source, for the
            # tools that ask; the build itself always links anew (above).
            depends=[os.path.join(ROOT, name) for name in SOURCES + HEADERS + [SOURCE_LIST]]
            + [os.path.join(HERE, EXPORTS)],
            include_dirs=[os.path.join(ROOT, "include")],
            define_macros=DEFINES,
            extra_compile_args=C_FLAGS,
            extra_link_args=LINK_FLAGS,
            # The engine's objects are C++: the C++ driver links the
            # extension and its runtime.
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildEngineAndExtension, "sdist": SdistWithEngine, "install": Install},
    zip_safe=False,
)
