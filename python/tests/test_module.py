# SPDX-License-Identifier: MIT
"""The module as a whole: its version, its names, its stubs, its docstrings."""
import ast
import inspect
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

import pytest

import tenvik

PACKAGE = pathlib.Path(tenvik.__file__).parent


def test_version_is_the_c_librarys():
    header = pathlib.Path(os.environ["TENVIK_HEADER"]).read_text()
    parts = [re.search(rf"#define TENVIK_VERSION_{p} +(\d+)", header).group(1) for p in ("MAJOR", "MINOR", "RELEASE")]
    assert tenvik.__version__ == ".".join(parts)


def _stub_names(stub):
    tree = ast.parse((PACKAGE / stub).read_text())
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
        elif isinstance(node, ast.ImportFrom) and node.module == "_tenvik":
            names.update(alias.asname for alias in node.names if alias.asname)
    return names


def test_stubs_name_every_public_name():
    assert "py.typed" in os.listdir(PACKAGE)
    public = set(tenvik.__all__)
    names = {n for n in dir(tenvik) if not n.startswith("_") and not inspect.ismodule(getattr(tenvik, n))}
    assert public == names
    assert public | {"__version__"} <= _stub_names("__init__.pyi")
    compiled = {name for name in dir(tenvik._tenvik) if not name.startswith("__")} | {"__version__"}
    assert compiled <= _stub_names("_tenvik.pyi")


@pytest.mark.parametrize("name", tenvik.__all__)
def test_every_public_name_has_a_docstring(name):
    obj = getattr(tenvik, name)
    assert inspect.getdoc(obj)
    if inspect.isclass(obj):
        for member, value in vars(obj).items():
            if not member.startswith("_") and callable(value) and member not in ("mode",):
                assert inspect.getdoc(getattr(obj, member)), f"{name}.{member}"


def test_errors_are_the_modules_own_value_errors():
    assert issubclass(tenvik.Error, ValueError)
    assert issubclass(tenvik.StreamError, tenvik.Error) and issubclass(tenvik.LimitError, tenvik.Error)
    assert not issubclass(tenvik.StreamError, tenvik.LimitError)
    assert [e.name for e in tenvik.StreamEnd] == ["WHOLE", "PAST_END", "BEFORE_END", "UNFINISHED"]
    assert [int(e) for e in tenvik.StreamEnd] == [0, 1, 2, 3]  # the C library's values


def test_example(tmp_path):
    # examples/example.py, run as a user runs it, in a directory of its own.
    run = subprocess.run([sys.executable, os.environ["TENVIK_EXAMPLE"]], cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == "first line\nsecond line\nnot one whole stream: BEFORE_END\n"
    assert tenvik.decompress((tmp_path / "notes.txt.tv").read_bytes()) == b"first line\nsecond line\n"


def _fresh_extension():
    # The extension imported again, as a re-import or another interpreter
    # gets it: a module of its own.
    import importlib.util

    spec = importlib.util.find_spec("tenvik._tenvik")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_each_import_of_the_extension_has_its_own_errors_and_types():
    other = _fresh_extension()
    assert other is not tenvik._tenvik
    for name in ("Error", "StreamError", "LimitError", "StreamEnd", "Compressor", "Decompressor"):
        assert getattr(other, name) is not getattr(tenvik, name), name
    broken = other.compress(b"abc") + b"\0"
    with pytest.raises(other.StreamError) as raised:
        other.decompress(broken)
    assert type(raised.value.end) is other.StreamEnd and raised.value.end == other.StreamEnd.BEFORE_END
    with pytest.raises(other.LimitError):
        other.decompress(other.compress(b"x" * 100), max_length=10)
    d = other.Decompressor()
    d.decompress(broken)
    d.flush()
    assert type(d.stream_end) is other.StreamEnd
    # The first import is untouched by the second, and each outlives the other's objects.
    del other, d
    with pytest.raises(tenvik.StreamError) as raised:
        tenvik.decompress(broken)
    assert type(raised.value.end) is tenvik.StreamEnd
    assert type(tenvik.Decompressor().stream_end) is tenvik.StreamEnd


def test_subclasses_written_in_python_code_as_their_bases():
    class Packer(tenvik.Compressor):
        pass

    class Unpacker(tenvik.Decompressor):
        pass

    packer = Packer()
    stream = packer.compress(b"subclassed " * 50) + packer.flush()
    assert stream == tenvik.compress(b"subclassed " * 50)
    unpacker = Unpacker()
    assert unpacker.decompress(stream) + unpacker.flush() == b"subclassed " * 50
    assert unpacker.stream_end is tenvik.StreamEnd.WHOLE
    with pytest.raises(ValueError):
        packer.flush()  # once only, as the base says


@pytest.mark.skipif(sys.version_info < (3, 10), reason="types are immutable from Python 3.10 on")
def test_the_types_are_immutable_as_the_standard_librarys():
    for cls in (tenvik.Compressor, tenvik.Decompressor):
        with pytest.raises(TypeError):
            cls.compress = None


SIGNATURES = {
    # As bz2's: BZ2Compressor is (compresslevel=9, /), BZ2Decompressor ().
    "Compressor": "()",
    "Decompressor": "()",
    "Compressor.compress": "(self, data, /)",
    "Compressor.flush": "(self, /)",
    "Decompressor.decompress": "(self, /, data, max_length=-1)",
    "Decompressor.flush": "(self, /, max_length=-1)",
    "compress": "(data, /)",
    "decompress": "(data, /, max_length=-1)",
    "decompress_with_end": "(data, /, max_length=-1)",
    "open": "(file, mode='rb', *, encoding=None, errors=None, newline=None)",
    "TenvikFile": "(filename, mode='r')",
}


@pytest.mark.parametrize("name", SIGNATURES)
def test_signatures_on_every_interpreter(name):
    # help() and editors show them; Python 3.9 finds none of a compiled
    # type's by itself.
    obj = tenvik
    for part in name.split("."):
        obj = getattr(obj, part)
    assert str(inspect.signature(obj)) == SIGNATURES[name]


def test_a_subclass_has_a_signature_of_its_own():
    class Packer(tenvik.Compressor):
        def __init__(self, level):
            super().__init__()

    assert str(inspect.signature(Packer)) == "(level)"


ELF = sys.platform.startswith("linux")


@pytest.mark.skipif(not ELF, reason="the extension's symbols are read from its ELF dynamic table")
def test_the_extension_exports_its_entry_point_alone():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("no nm (binutils) to list the extension's symbols")
    run = subprocess.run([nm, "-D", "--defined-only", tenvik._tenvik.__file__], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert [line.split()[-1] for line in run.stdout.splitlines()] == ["PyInit__tenvik"]


# A library of the C interface's names, as an embedding process may have
# loaded another libtenvik.so, for everything that follows to see: another
# version, and every result an error.
FAKE_LIBRARY = r"""
#include <stddef.h>
const char* tenvik_version_string(void) { return "9.99.99"; }
unsigned tenvik_version_number(void) { return 99999; }
unsigned tenvik_is_error(size_t code) { (void)code; return 1; }
const char* tenvik_error_name(size_t code) { (void)code; return "an error of the other library"; }
"""


@pytest.mark.skipif(not ELF, reason="RTLD_GLOBAL and the binding of symbols are the ELF loader's")
def test_a_library_loaded_globally_first_does_not_take_the_modules_calls(tmp_path):
    compiler = shlex.split(os.environ.get("CC") or sysconfig.get_config_var("CC") or "cc")
    if shutil.which(compiler[0]) is None:
        pytest.skip(f"no C compiler ({compiler[0]}) to build a library to load first")
    (tmp_path / "fake.c").write_text(FAKE_LIBRARY)
    fake = tmp_path / "libtenvik.so"
    build = subprocess.run([*compiler, "-shared", "-fPIC", "-o", str(fake), str(tmp_path / "fake.c")],
                           capture_output=True, text=True)
    assert build.returncode == 0, build.stderr
    probe = subprocess.run([sys.executable, "-c", """if True:
        import ctypes, sys
        fake = ctypes.CDLL(sys.argv[1], mode=ctypes.RTLD_GLOBAL)
        fake.tenvik_version_string.restype = ctypes.c_char_p
        print(fake.tenvik_version_string().decode())
        import tenvik
        print(tenvik.__version__, tenvik.compress(b"abc").hex())""", str(fake)],
        capture_output=True, text=True)
    assert probe.returncode == 0, probe.stderr
    assert probe.stdout == f"9.99.99\n{tenvik.__version__} {tenvik.compress(b'abc').hex()}\n"
