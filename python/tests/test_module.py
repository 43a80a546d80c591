# SPDX-License-Identifier: MIT
"""The module as a whole: its version, its names, its stubs, its docstrings."""
import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys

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
