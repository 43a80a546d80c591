# SPDX-License-Identifier: MIT
"""The type stubs under mypy: strict, true to the runtime, and neither
narrower nor looser than the module.

mypy --strict checks the stubs, for several versions of Python; stubtest compares them with the module that this interpreter
imports; and two small programs are checked against them: one that uses the
module as bz2's users use theirs (a TenvikFile as an IO[bytes], buffers of
every kind) must pass, and in one of misuses, mypy must report each line
marked "# error" and no other.

usage: typing_check.py WORK   (with the built package on PYTHONPATH)
"""
import os
import pathlib
import re
import sys

from mypy import api

work = pathlib.Path(sys.argv[1])
work.mkdir(parents=True, exist_ok=True)
failures = []

USES = '''\
import array
import io
import mmap
import pickle
import tarfile
from typing import IO, Union

import tenvik


def size_of(f: IO[bytes]) -> int:
    return len(f.read())


def opener(path: str, mode: str) -> Union[tenvik.TenvikFile, io.TextIOWrapper]:
    # A mode known at run time only, as a wrapper that picks an opener by
    # the name's extension passes it on.
    return tenvik.open(path, mode)


def uses(path: str) -> None:
    with tenvik.open(path, "wb") as w:
        w.write(b"bytes")
        w.write(bytearray(b"bytearray"))
        w.write(memoryview(b"memoryview"))
        w.write(array.array("B", [1, 2, 3]))
        w.writelines([b"a", bytearray(b"b")])
    with tenvik.open(path) as f:
        size_of(f)
        text = io.TextIOWrapper(f, encoding="utf-8")
        line: str = text.readline()
        room = bytearray(10)
        count: int = f.readinto(room) + f.readinto(memoryview(room))
        lines: list[bytes] = f.readlines(None)
    with open(path, "rb") as raw, mmap.mmap(raw.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        restored: bytes = tenvik.TenvikFile(mapped).read()
        packed = tenvik.compress(mapped)
    tarfile.open(fileobj=tenvik.open(path))
    with opener(path, "r") as either:
        either.read()
    opened = tenvik.open(io.BytesIO(), str(either.mode), encoding="utf-8")
    reader: io.TextIOWrapper = tenvik.open(path, "rt", encoding="utf-8")
    data, end = tenvik.decompress_with_end(pickle.PickleBuffer(packed), max_length=10)
    verdict: tenvik.StreamEnd = end
    d = tenvik.Decompressor()
    piece: bytes = d.decompress(array.array("B", packed), 10) + d.flush()
    whole: bool = d.eof and d.stream_end == tenvik.StreamEnd.WHOLE
    print(line, count, lines, restored, reader, opened, data, verdict, piece, whole, tenvik.__version__)
'''

# A mode that is a str (not a literal) takes the last overload of open(),
# which can refuse no mode and no text argument: "a", or "rb" with an
# encoding, are refused when open() runs.
MISUSES = '''\
import io
import tenvik

MODE: str = "rb"
tenvik.compress("text")  # error
tenvik.decompress(b"", max_length="10")  # error
tenvik.open("file", b"rb")  # error
tenvik.open(5)  # error
tenvik.open(5, MODE)  # error
binary: tenvik.TenvikFile = tenvik.open("file", MODE)  # error
as_text: io.TextIOWrapper = tenvik.open("file", MODE)  # error
tenvik.open("file", "rb", encoding=b"utf-8")  # error
with tenvik.open("file") as f:
    f.readinto(b"read-only")  # error
    f.write("text")  # error
    text: str = f.read()  # error
end: int = tenvik.Decompressor().stream_end
name: str = tenvik.StreamEnd(0).name
tenvik.Compressor(9)  # error
'''


def mypy(*args):
    out, err, status = api.run(["--strict", "--no-incremental", "--cache-dir", os.devnull, *args])
    return out + err, status


# The oldest supported Python, 3.12 (from which typeshed's buffers are
# collections.abc.Buffer), and the one running.
running = f"{sys.version_info[0]}.{sys.version_info[1]}"
versions = sorted({"3.9", "3.12", running}, key=lambda v: tuple(map(int, v.split("."))))
for version in versions:
    out, status = mypy("--python-version", version, "-p", "tenvik")
    if status != 0:
        failures.append(f"mypy --strict on the stubs, Python {version}:\n{out}")
    (work / "uses.py").write_text(USES)
    out, status = mypy("--python-version", version, str(work / "uses.py"))
    if status != 0:
        failures.append(f"mypy refuses the module's proper uses, Python {version}:\n{out}")
    (work / "misuses.py").write_text(MISUSES)
    out, status = mypy("--python-version", version, str(work / "misuses.py"))
    expected = {n for n, line in enumerate(MISUSES.splitlines(), 1) if line.endswith("# error")}
    reported = {int(n) for n in re.findall(r"misuses\.py:(\d+): error", out)}
    if reported != expected:
        failures.append(f"mypy on the misuses, Python {version}: errors on lines {sorted(reported)}, "
                        f"expected {sorted(expected)}:\n{out}")

from mypy import stubtest  # noqa: E402  (after mypy's own runs, which it would otherwise slow)

status = stubtest.test_stubs(stubtest.parse_options(["tenvik"]))
if status != 0:
    failures.append("stubtest finds the stubs and the module apart (above)")

for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print(f"the stubs pass mypy --strict for Python {', '.join(versions)}, and stubtest")
