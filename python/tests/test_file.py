# SPDX-License-Identifier: MIT
"""open() and TenvikFile: every mode, names, paths and file objects, text
round trips, the file protocol, StreamError from the read that finds the
end, seeking, and closed files."""
import io
import os
import pathlib
import shutil

import pytest

import tenvik
from tenvik import StreamEnd

from conftest import INPUTS, reference_compress, reference_decompress

TEXT = "Åsgårdstrand, 1893.\nThe pier at night\r\nno newline at the end — ✓"


@pytest.fixture
def path(tmp_path):
    return tmp_path / "file.tv"


@pytest.mark.parametrize("name", INPUTS)
def test_binary_round_trip_is_the_references(path, name):
    data = INPUTS[name]
    with tenvik.open(path, "wb") as f:
        assert f.write(data) == len(data)
    assert path.read_bytes() == reference_compress(data)
    with tenvik.open(path) as f:
        assert f.read() == data


@pytest.mark.parametrize("write_mode", ["w", "wb", "x", "xb"])
@pytest.mark.parametrize("read_mode", ["r", "rb"])
def test_binary_modes(path, write_mode, read_mode):
    data = INPUTS["text"]
    with tenvik.open(path, write_mode) as f:
        assert isinstance(f, tenvik.TenvikFile) and isinstance(f, io.BufferedIOBase)
        assert f.writable() and not f.readable()
        f.write(data[:100])
        f.write(memoryview(data)[100:])
        assert f.tell() == len(data)
    with tenvik.open(path, read_mode) as f:
        assert f.readable() and not f.writable() and f.seekable()
        assert f.read() == data


@pytest.mark.parametrize("encoding", ["utf-8", "utf-16", "latin-1"])
@pytest.mark.parametrize("newline", [None, "", "\n", "\r\n"])
@pytest.mark.parametrize("write_mode", ["wt", "xt"])
def test_text_round_trips(path, encoding, newline, write_mode):
    text = TEXT if encoding != "latin-1" else TEXT.encode("latin-1", "replace").decode("latin-1")
    with tenvik.open(path, write_mode, encoding=encoding, newline=newline) as f:
        assert isinstance(f, io.TextIOWrapper)
        f.write(text)
    # What was stored is the text as the wrapper encodes it, compressed.
    # (UTF-16 with its byte order mark in front, as on a plain file.)
    written = text.replace("\n", os.linesep if newline is None else newline or "\n")
    assert tenvik.decompress(path.read_bytes()) == written.encode(encoding)
    with tenvik.open(path, "rt", encoding=encoding, newline=newline) as f:
        expected = io.TextIOWrapper(io.BytesIO(written.encode(encoding)), encoding=encoding,
                                    newline=newline).read()
        assert f.read() == expected
    with tenvik.open(path, "rt", encoding=encoding, newline=newline) as f:
        assert "".join(f) == expected  # line by line


def test_text_errors_argument(path):
    with tenvik.open(path, "wt", encoding="ascii", errors="replace") as f:
        f.write("snø")
    with tenvik.open(path, "rt", encoding="ascii") as f:
        assert f.read() == "sn?"


def test_names_paths_and_file_objects(path):
    data = b"through every kind of name\n" * 100
    for name in (str(path), os.fsencode(path), path, pathlib.PurePath(path)):
        with tenvik.open(name, "wb") as f:
            f.write(data)
            assert f.name == os.fspath(name)
        with tenvik.open(name) as f:
            assert f.read() == data
    # A file object is used and left open.
    buffer = io.BytesIO()
    with tenvik.open(buffer, "wb") as f:
        f.write(data)
    assert not buffer.closed and buffer.getvalue() == tenvik.compress(data)
    buffer.seek(0)
    with tenvik.open(buffer, "rt", encoding="ascii") as f:
        assert f.read() == data.decode()
    assert not buffer.closed


@pytest.mark.parametrize("mode", ["x", "xb", "xt"])
def test_exclusive_modes_refuse_an_existing_file(path, mode):
    path.write_bytes(b"keep me")
    with pytest.raises(FileExistsError):
        tenvik.open(path, mode)
    assert path.read_bytes() == b"keep me"


@pytest.mark.parametrize("mode", ["a", "ab", "r+", "rw", "wbt", "rtb", "q", "U", "w+"])
def test_other_modes_are_refused(path, mode):
    with pytest.raises(ValueError, match="Invalid mode"):
        tenvik.open(path, mode)


@pytest.mark.parametrize("argument", ["encoding", "errors", "newline"])
@pytest.mark.parametrize("mode", ["rb", "wb", "r"])
def test_text_arguments_are_refused_in_binary_modes(path, mode, argument):
    path.write_bytes(tenvik.compress(b""))
    with pytest.raises(ValueError, match=argument):
        tenvik.open(path, mode, **{argument: "utf-8" if argument != "newline" else "\n"})


def test_refuses_what_is_not_a_file(path):
    with pytest.raises(TypeError):
        tenvik.TenvikFile(42)


def test_reading_protocol(path):
    lines = [b"first line\n", b"\n", b"third, longer line " * 30 + b"\n", b"last, without newline"]
    data = b"".join(lines)
    path.write_bytes(tenvik.compress(data))
    with tenvik.open(path) as f:
        assert f.peek(1)[:1] == b"f"
        assert f.read(5) == b"first"
        assert f.read1(3) == b" li"
        buffer = bytearray(4)
        assert f.readinto(buffer) == 4 and buffer == b"ne\n\n"
        assert f.readline(5) == lines[2][:5]
        assert f.readline() == lines[2][5:]
        assert f.tell() == len(b"".join(lines[:3]))
        assert list(f) == lines[3:]
        assert f.read() == b"" and f.read(10) == b"" and f.readline() == b""
    with tenvik.open(path) as f:
        assert f.readlines() == lines
    with tenvik.open(path) as f:
        assert [line for line in f] == lines


def test_seek_and_tell(path):
    data = INPUTS["64 KiB + 1"]
    path.write_bytes(tenvik.compress(data))
    with tenvik.open(path) as f:
        assert f.seek(1000) == 1000 and f.read(10) == data[1000:1010]
        assert f.seek(-10, io.SEEK_CUR) == 1000 and f.read(10) == data[1000:1010]
        assert f.seek(5) == 5 and f.read(3) == data[5:8]  # backwards: from the start again
        assert f.seek(-1, io.SEEK_END) == len(data) - 1 and f.read() == data[-1:]
        assert f.seek(len(data) + 100) == len(data) and f.read() == b""
        assert f.seek(0) == 0 and f.read() == data
    # Writing, forwards only, with zeros, as gzip does.
    with tenvik.open(path, "wb") as f:
        assert f.seekable()
        f.write(b"abc")
        assert f.seek(5) == 5 and f.seek(70000, io.SEEK_CUR) == 70005
        for backwards in (0, 70004):
            with pytest.raises(OSError, match="Negative seek"):
                f.seek(backwards)
        with pytest.raises(ValueError):
            f.seek(0, io.SEEK_END)
        f.write(b"z")
    assert tenvik.decompress(path.read_bytes()) == b"abc" + bytes(70002) + b"z"


def test_copyfileobj_both_ways(path, tmp_path):
    data = INPUTS["text"] * 20
    source = tmp_path / "source"
    source.write_bytes(data)
    with open(source, "rb") as src, tenvik.open(path, "wb") as dst:
        shutil.copyfileobj(src, dst)
    restored = tmp_path / "restored"
    with tenvik.open(path) as src, open(restored, "wb") as dst:
        shutil.copyfileobj(src, dst)
    assert restored.read_bytes() == data
    assert reference_decompress(path.read_bytes()) == data


def _damaged():
    packed = tenvik.compress(INPUTS["text"])
    return {
        "cut short": (packed[:-3], StreamEnd.PAST_END),
        "empty file": (b"", StreamEnd.PAST_END),
        "zeros after it": (packed + bytes(8), StreamEnd.BEFORE_END),
        "text file": (b"plain text, never compressed\n" * 50, None),
    }


DAMAGED = _damaged()


@pytest.mark.parametrize("name", DAMAGED)
@pytest.mark.parametrize(
    "reader",
    ["read in pieces", "read1", "readinto", "readline", "iteration", "text"],
)
def test_streamerror_from_the_read_that_finds_the_end(path, name, reader):
    stream, expected_end = DAMAGED[name]
    restored, end = tenvik.decompress_with_end(stream)
    assert end != StreamEnd.WHOLE and end == (expected_end or end)
    path.write_bytes(stream)
    got = bytearray()
    with pytest.raises(tenvik.StreamError) as caught:
        if reader == "text":
            with tenvik.open(path, "rt", encoding="latin-1", newline="") as f:
                for line in f:
                    got += line.encode("latin-1")
            raise AssertionError("the text reader came to its end without an error")
        with tenvik.open(path) as f:
            while True:
                if reader == "read in pieces":
                    piece = f.read(777)
                elif reader == "read1":
                    piece = f.read1(777)
                elif reader == "readinto":
                    buffer = bytearray(777)
                    piece = buffer[: f.readinto(buffer)]
                elif reader == "readline":
                    piece = f.readline()
                else:
                    piece = next(f, b"")
                if not piece:
                    break
                got += piece
    assert caught.value.end == end
    # Every restored byte came out before the error; in text mode all but a
    # last line without its line end, which the wrapper keeps back.
    if reader == "text":
        assert restored.startswith(bytes(got)) and b"\n" not in restored[len(got) :]
    else:
        assert bytes(got) == restored


def test_streamerror_from_read_of_everything_and_again(path):
    path.write_bytes(tenvik.compress(INPUTS["text"])[:-3])
    with tenvik.open(path) as f:
        with pytest.raises(tenvik.StreamError):
            f.read()
        with pytest.raises(tenvik.StreamError):  # and from every read after it
            f.read(1)
        f.seek(0)  # a new start reads the same bytes again
        assert f.read(4) == tenvik.decompress_with_end(path.read_bytes())[0][:4]


def test_a_whole_stream_reads_without_error(path):
    path.write_bytes(tenvik.compress(b""))
    with tenvik.open(path) as f:
        assert f.read() == b"" and f.read(1) == b"" and list(f) == []


@pytest.mark.parametrize(
    "call",
    [
        lambda f: f.read(),
        lambda f: f.read1(1),
        lambda f: f.readinto(bytearray(1)),
        lambda f: f.readline(),
        lambda f: f.readlines(),
        lambda f: f.peek(),
        lambda f: f.write(b"x"),
        lambda f: f.seek(0),
        lambda f: f.tell(),
        lambda f: f.fileno(),
        lambda f: f.readable(),
        lambda f: f.writable(),
        lambda f: f.seekable(),
        lambda f: next(iter(f)),
    ],
)
@pytest.mark.parametrize("mode", ["rb", "wb"])
def test_closed_file(path, mode, call):
    path.write_bytes(tenvik.compress(b"data\n"))
    f = tenvik.open(path, mode)
    f.close()
    assert f.closed
    f.close()  # closing twice is harmless
    with pytest.raises(ValueError, match="closed file"):
        call(f)



@pytest.mark.parametrize("mode, said", [("", "rb"), ("r", "rb"), ("rb", "rb"), ("w", "wb"), ("wb", "wb"),
                                        ("x", "wb"), ("xb", "wb")])
@pytest.mark.parametrize("through", ["name", "file object"])
def test_mode_is_kept_after_close(path, mode, said, through):
    # As bz2's files say it from Python 3.13 on: a closed writer still says "wb".
    if "x" in mode and through == "name":
        path.unlink(missing_ok=True)
    else:
        path.write_bytes(tenvik.compress(b"data"))
    raw = open(path, "rb" if said == "rb" else "r+b") if through == "file object" else None
    f = tenvik.TenvikFile(raw if raw is not None else path, mode)
    assert f.mode == said
    f.close()
    assert f.closed and f.mode == said
    if raw is not None:
        assert not raw.closed  # a file object stays the caller's to close
        raw.close()

def test_wrong_direction(path):
    path.write_bytes(tenvik.compress(b"data"))
    with tenvik.open(path) as f:
        with pytest.raises(io.UnsupportedOperation):
            f.write(b"x")
    with tenvik.open(path, "wb") as f:
        with pytest.raises(io.UnsupportedOperation):
            f.read()


def test_closing_writes_the_end(path):
    f = tenvik.open(path, "wb")
    f.write(b"unfinished")
    assert tenvik.decompress_with_end(path.read_bytes())[1] != StreamEnd.WHOLE
    f.close()
    assert tenvik.decompress(path.read_bytes()) == b"unfinished"


# Arguments of the wrong type, on a reader and on a writer: each call raises
# what io's own buffered files raise for it, or works where they work.
ARGUMENTS = [
    ("read", (1.5,)), ("read", ("1",)), ("read", (None,)),
    ("read1", (1.5,)), ("read1", ("1",)),
    ("readline", (1.5,)), ("readline", ("1",)), ("readline", (None,)),
    ("readlines", (1.5,)), ("readlines", ("1",)), ("readlines", (None,)), ("readlines", (True,)),
    ("peek", (1.5,)), ("readinto", (b"xx",)), ("readinto", (5,)), ("readinto1", (b"xx",)),
    ("seek", (1.5,)), ("seek", ("1",)), ("seek", (None,)), ("seek", (0, 1.5)), ("seek", (0, 7)),
]
WRITER_ARGUMENTS = [
    ("write", ("text",)), ("write", (5,)), ("write", (None,)),
    ("writelines", (["text"],)), ("writelines", (5,)),
    ("seek", (1.5,)), ("seek", ("1",)), ("seek", (0, 1.5)), ("seek", (0, 7)),
]


def _outcome(call):
    try:
        call()
        return "returns"
    except Exception as error:
        return type(error).__name__


@pytest.mark.parametrize("method, args", ARGUMENTS + [("writer " + m, a) for m, a in WRITER_ARGUMENTS])
def test_argument_types_are_checked_as_io_checks_them(path, method, args):
    data = b"one\ntwo\nthree\n"
    path.write_bytes(tenvik.compress(data))
    if method.startswith("writer "):
        method = method.split()[1]
        ours, theirs = tenvik.open(path, "wb"), io.BufferedWriter(io.BytesIO())
    else:
        ours, theirs = tenvik.open(path), io.BufferedReader(io.BytesIO(data))
    with ours, theirs:
        assert _outcome(lambda: getattr(ours, method)(*args)) == _outcome(lambda: getattr(theirs, method)(*args))


class _ReadOnly:
    """A file that has read() and nothing else."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def read(self, n=-1):
        return self._data.read(n)


class _CountsSeekable(_ReadOnly):
    """A file that can seek, and counts the times it is asked whether it can."""

    asked = 0

    def seekable(self):
        self.asked += 1
        return True

    def tell(self):
        return self._data.tell()

    def seek(self, offset, whence=0):
        return self._data.seek(offset, whence)


def _pipe(data):
    read_end, write_end = os.pipe()
    os.write(write_end, data)  # small enough for the pipe's buffer
    os.close(write_end)
    return open(read_end, "rb")


def _mmap(data, tmp_path):
    import mmap

    (tmp_path / "compressed").write_bytes(data)
    with open(tmp_path / "compressed", "rb") as f:
        return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)


# What a reader is given: only read(), a pipe, an mmap (no seekable() before
# Python 3.13), and a file that can seek.  Each reads whole; only those that
# can seek go back.
@pytest.mark.parametrize("kind, seekable", [("read() alone", False), ("pipe", False), ("mmap", True),
                                             ("seekable", True)])
def test_readers_take_any_object_with_read(tmp_path, kind, seekable):
    data = INPUTS["text"][:3000]
    stream = tenvik.compress(data)
    source = {"read() alone": lambda: _ReadOnly(stream), "pipe": lambda: _pipe(stream),
              "mmap": lambda: _mmap(stream, tmp_path), "seekable": lambda: _CountsSeekable(stream)}[kind]()
    with tenvik.TenvikFile(source) as f:
        if kind == "seekable":
            assert source.asked == 0  # not asked until it must seek
        assert f.read(10) == data[:10]
        assert f.read() == data[10:]
        assert f.seekable() == seekable
        if seekable:
            assert f.seek(5) == 5 and f.read(7) == data[5:12]
        else:
            with pytest.raises(io.UnsupportedOperation):
                f.seek(0)
    if hasattr(source, "close"):
        source.close()


def test_a_reader_goes_back_to_where_its_data_started(tmp_path):
    # A compressed stream in the middle of another file: a seek backwards
    # restarts from the stream's start, not from the file's.
    data = INPUTS["text"][:5000]
    (tmp_path / "container").write_bytes(b"header" + tenvik.compress(data))
    with open(tmp_path / "container", "rb") as raw:
        raw.seek(6)
        with tenvik.TenvikFile(raw) as f:
            assert f.read() == data
            assert f.seek(100) == 100 and f.read(50) == data[100:150]
