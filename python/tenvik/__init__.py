# SPDX-License-Identifier: MIT
"""tenvik: an adaptive order-0 binary arithmetic coder, in the shape of bz2.

One-shot::

    packed = tenvik.compress(data)
    data = tenvik.decompress(packed)           # StreamError unless one whole stream

Incremental, in pieces of any size: Compressor (compress(), flush()) and
Decompressor (decompress(), flush() at the end of the input, eof,
needs_input, stream_end).  Files: open(), which gives a TenvikFile (binary)
or an io.TextIOWrapper on one (text modes).

The bytes are exactly those of the `tenvik` program and of the C library
(tenvik/tenvik.h), on which this module is built.  The format has no header,
no length and no checksum; what decoding can tell is whether its input was
exactly one whole stream (StreamEnd).
"""

import _thread
import builtins
import io
import operator
import os

from ._tenvik import (
    Compressor,
    Decompressor,
    Error,
    LimitError,
    StreamEnd,
    StreamError,
    __version__,
    _stream_error,
    compress,
    decompress,
    decompress_with_end,
)

__all__ = [
    "Compressor",
    "Decompressor",
    "Error",
    "LimitError",
    "StreamEnd",
    "StreamError",
    "TenvikFile",
    "compress",
    "decompress",
    "decompress_with_end",
    "open",
]

# How much compressed data a reader takes from its file at a time, and the
# size of its buffer of restored bytes.
_READ_SIZE = 128 * 1024
_BUFFER_SIZE = 128 * 1024

_MODE_READ, _MODE_WRITE = 1, 2


def _size_argument(size):
    # A size as io takes it: an integer, or anything with __index__, or None
    # for no limit; a float or a str raises TypeError.
    if size is None:
        return -1
    if not isinstance(size, int):
        if not hasattr(size, "__index__"):
            raise TypeError(f"argument should be integer or None, not '{type(size).__name__}'")
        size = size.__index__()
    return size


class _DecompressReader(io.RawIOBase):
    """The restored bytes of a compressed file, for io.BufferedReader.

    At the end of the data it records the verdict (``stream_end``) and reads
    as the end of the file; TenvikFile raises StreamError from it, so that
    every restored byte has been handed out first.
    """

    def __init__(self, fp):
        # fp needs read() alone.  Where the compressed data starts is asked
        # now, since reading moves it, so that a seek backwards can go back
        # there; a file that cannot tell (a pipe, an object with read()
        # alone) cannot seek, and is asked nothing more.
        self._fp = fp
        self._start = None
        tell = getattr(fp, "tell", None)
        if tell is not None:
            try:
                self._start = tell()
            except (OSError, ValueError):  # io.UnsupportedOperation is both
                pass
        self._restart()

    def _restart(self):
        self._decompressor = Decompressor()
        self._pos = 0  # restored bytes handed out
        self._size = -1  # the restored size, once known
        self.stream_end = None

    def readable(self):
        return True

    def seekable(self):
        if self._start is None or not hasattr(self._fp, "seek"):
            return False
        # An mmap before Python 3.13 seeks and tells, but has no seekable().
        seekable = getattr(self._fp, "seekable", None)
        return seekable() if seekable is not None else True

    def close(self):
        self._decompressor = None
        return super().close()

    def _finish(self):
        self.stream_end = self._decompressor.stream_end
        self._size = self._pos

    def readinto(self, b):
        with memoryview(b) as view, view.cast("B") as byte_view:
            data = self.read(len(byte_view))
            byte_view[: len(data)] = data
        return len(data)

    def read(self, size=-1):
        if size is None or size < 0:
            return self.readall()
        if size == 0 or self.stream_end is not None:
            return b""
        d = self._decompressor
        while True:
            if d.eof:
                self._finish()
                return b""
            if d.needs_input:
                raw = self._fp.read(_READ_SIZE)
                data = d.decompress(raw, size) if raw else d.flush(size)
            else:
                data = d.decompress(b"", size)
            if data:
                self._pos += len(data)
                return data

    def readall(self):
        # Whole pieces with no limit: fewer calls than read() in a loop.
        if self.stream_end is not None:
            return b""
        d = self._decompressor
        pieces = []
        if not d.needs_input and not d.eof:
            pieces.append(d.decompress(b""))
        while not d.eof:
            raw = self._fp.read(_READ_SIZE * 8)
            pieces.append(d.decompress(raw) if raw else d.flush())
        data = b"".join(pieces)
        self._pos += len(data)
        self._finish()
        return data

    def tell(self):
        return self._pos

    def seek(self, offset, whence=io.SEEK_SET):
        # Seeking is emulated: a seek backwards restarts from the beginning
        # of the file, and one forwards restores and drops the bytes between.
        if whence == io.SEEK_SET:
            pass
        elif whence == io.SEEK_CUR:
            offset = self._pos + offset
        elif whence == io.SEEK_END:
            if self._size < 0:
                while self.read(io.DEFAULT_BUFFER_SIZE * 8):
                    pass
            offset = self._size + offset
        else:
            raise ValueError(f"Invalid value for whence: {whence}")
        if offset < self._pos:
            if not self.seekable():
                raise io.UnsupportedOperation("The underlying file object does not support seeking")
            self._fp.seek(self._start)
            self._restart()
        else:
            offset -= self._pos
        while offset > 0:
            data = self.read(min(io.DEFAULT_BUFFER_SIZE * 8, offset))
            if not data:
                break
            offset -= len(data)
        return self._pos


class TenvikFile(io.BufferedIOBase):
    """A file object that compresses or restores, in the manner of bz2.BZ2File.

    TenvikFile(file, mode="r"): file is a name (str, bytes or a path-like
    object) or a binary file object to read or write the compressed data
    through.  mode is "r" or "rb" to restore, "w" or "wb" to compress into a
    new or emptied file, "x" or "xb" to compress into a file that must not
    exist yet.  There is no append mode: the format cannot join two streams.

    A reader raises StreamError when the data is not exactly one whole
    stream: every restored byte is handed out first, and the read that would
    report the end of the file raises instead (read() of everything raises
    at once).  Seeking is emulated and can be slow; tell() counts restored
    bytes.  Memory is constant whatever the size of the file.
    """

    def __init__(self, filename, mode="r"):
        # Closed until the file is open: _fp is None.  The mode stays after
        # close(), as mode says it.
        self._fp = None
        self._closefp = False
        self._mode = None
        # One call at a time: a write compresses and writes its bytes before
        # the next, so that threads never interleave their pieces, and a
        # read takes its bytes whole (io.BufferedReader looks at its buffer
        # before it takes its own lock, so two threads reading lines at once
        # could split one between them).  The lock is _thread's, which is
        # what threading.Lock is: importing threading here would bring its
        # shutdown into every interpreter that imports this module, and
        # Python 3.12 hangs destroying a subinterpreter that imported it from
        # another thread than the one that destroys it.
        self._lock = _thread.allocate_lock()
        if mode in ("", "r", "rb"):
            mode, mode_code = "rb", _MODE_READ
        elif mode in ("w", "wb", "x", "xb"):
            mode, mode_code = mode[0] + "b", _MODE_WRITE
            self._compressor = Compressor()
            self._pos = 0
        else:
            raise ValueError(f"Invalid mode: {mode!r}")

        if isinstance(filename, (str, bytes, os.PathLike)):
            self._fp = builtins.open(filename, mode)
            self._closefp = True
        elif hasattr(filename, "read") or hasattr(filename, "write"):
            self._fp = filename
        else:
            raise TypeError("filename must be a str, bytes, file or PathLike object")
        self._mode = mode_code

        if mode_code == _MODE_READ:
            self._raw = _DecompressReader(self._fp)
            self._buffer = io.BufferedReader(self._raw, _BUFFER_SIZE)

    def close(self):
        """Flush and close the file; a writer writes the end of the stream."""
        with self._lock:
            self._close()

    def _close(self):
        if self._fp is None:
            return
        try:
            if self._mode == _MODE_READ:
                self._buffer.close()
            elif self._mode == _MODE_WRITE:
                self._fp.write(self._compressor.flush())
                self._compressor = None
        finally:
            try:
                if self._closefp:
                    self._fp.close()
            finally:
                self._fp = None
                self._closefp = False
                self._buffer = None

    @property
    def closed(self):
        """True if this file is closed."""
        return self._fp is None

    @property
    def name(self):
        self._check_not_closed()
        return self._fp.name

    @property
    def mode(self):
        """"rb" or "wb", as the file was opened; a closed file keeps it."""
        return "wb" if self._mode == _MODE_WRITE else "rb"

    def fileno(self):
        """The file descriptor of the underlying file."""
        self._check_not_closed()
        return self._fp.fileno()

    def seekable(self):
        """True if the file supports seeking: emulated reading, forwards writing.

        That a writer says so also makes io.TextIOWrapper start a UTF-16 or
        UTF-32 text with its byte order mark, as it does on a plain file.
        """
        if self.writable():
            return True
        return self._buffer.seekable()

    def readable(self):
        self._check_not_closed()
        return self._mode == _MODE_READ

    def writable(self):
        self._check_not_closed()
        return self._mode == _MODE_WRITE

    def _check_not_closed(self):
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_can_read(self):
        self._check_not_closed()
        if self._mode != _MODE_READ:
            raise io.UnsupportedOperation("File not open for reading")

    def _check_can_write(self):
        self._check_not_closed()
        if self._mode != _MODE_WRITE:
            raise io.UnsupportedOperation("File not open for writing")

    def _check_whole(self):
        # At the end of the data: raise if the input was not one whole stream.
        end = self._raw.stream_end
        if end is not None and end != StreamEnd.WHOLE:
            raise _stream_error(end)

    def peek(self, n=0):
        """Return restored bytes without advancing; at least one unless at the end."""
        with self._lock:
            self._check_can_read()
            data = self._buffer.peek(n)
        if not data:
            self._check_whole()
        return data

    def read(self, size=-1):
        """Read up to size restored bytes; all of them when size is negative."""
        with self._lock:
            self._check_can_read()
            data = self._buffer.read(size)
        if size is None or size < 0 or (not data and size != 0):
            self._check_whole()
        return data

    def read1(self, size=-1):
        """Read up to size restored bytes with at most one read of the file."""
        if size < 0:
            size = _BUFFER_SIZE
        with self._lock:
            self._check_can_read()
            data = self._buffer.read1(size)
        if not data and size != 0:
            self._check_whole()
        return data

    def readinto(self, b):
        """Read restored bytes into a writable bytes-like object; return the count."""
        with self._lock:
            self._check_can_read()
            n = self._buffer.readinto(b)
        if n == 0 and memoryview(b).nbytes != 0:
            self._check_whole()
        return n

    def readinto1(self, b):
        """Read restored bytes into b with at most one read of the file."""
        with self._lock:
            self._check_can_read()
            n = self._buffer.readinto1(b)
        if n == 0 and memoryview(b).nbytes != 0:
            self._check_whole()
        return n

    def readline(self, size=-1):
        """Read one line of restored bytes, its b"\\n" included."""
        size = _size_argument(size)
        with self._lock:
            self._check_can_read()
            line = self._buffer.readline(size)
        if not line and size != 0:
            self._check_whole()
        return line

    def readlines(self, size=-1):
        """Read a list of lines of restored bytes, until their length reaches size."""
        size = _size_argument(size)
        lines, total = [], 0
        while size <= 0 or total < size:
            line = self.readline()
            if not line:
                break
            lines.append(line)
            total += len(line)
        return lines

    def __iter__(self):
        self._check_can_read()
        return self

    def __next__(self):
        line = self.readline()
        if not line:
            raise StopIteration
        return line

    def write(self, data):
        """Compress and write a bytes-like object; return its length."""
        self._check_can_write()
        if isinstance(data, (bytes, bytearray)):
            length = len(data)
        else:
            with memoryview(data) as view:
                length = view.nbytes
        with self._lock:
            self._check_can_write()  # another thread may have closed it
            self._fp.write(self._compressor.compress(data))
            self._pos += length
        return length

    def writelines(self, seq):
        for line in seq:
            self.write(line)

    def seek(self, offset, whence=io.SEEK_SET):
        """Move to a position of the data; return it.

        Reading, seeking is emulated: backwards restarts from the beginning,
        forwards restores and drops the bytes between, so it can be slow.
        Writing, as in gzip, only forwards: zero bytes are written up to the
        new position.
        """
        self._check_not_closed()
        if self._mode == _MODE_WRITE:
            offset, whence = operator.index(offset), operator.index(whence)  # as io checks them
            if whence == io.SEEK_CUR:
                offset = self._pos + offset
            elif whence != io.SEEK_SET:
                raise ValueError("Seek from end not supported in write mode")
            if offset < self._pos:
                raise OSError("Negative seek in write mode")
            zeros = bytes(min(offset - self._pos, 1 << 16))
            while self._pos < offset:
                self.write(zeros[: offset - self._pos])
            return self._pos
        with self._lock:
            self._check_can_read()
            if not self._buffer.seekable():
                raise io.UnsupportedOperation("The underlying file object does not support seeking")
            return self._buffer.seek(offset, whence)

    def tell(self):
        """The position in the restored data (read) or in the data written."""
        with self._lock:
            self._check_not_closed()
            return self._buffer.tell() if self._mode == _MODE_READ else self._pos


def open(file, mode="rb", *, encoding=None, errors=None, newline=None):
    """Open a compressed file in binary or text mode; return a file object.

    file is a name (str, bytes or a path-like object) or a file object to
    read or write the compressed data through.  mode is "r", "rb", "w",
    "wb", "x" or "xb" for a TenvikFile, or "rt", "wt" or "xt" for an
    io.TextIOWrapper on one with the given encoding, errors and newline
    (which binary modes refuse).  The default is "rb".
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError(f"Invalid mode: {mode!r}")
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    if mode not in ("r", "rb", "w", "wb", "x", "xb", "rt", "wt", "xt"):
        raise ValueError(f"Invalid mode: {mode!r}")
    binary_file = TenvikFile(file, mode.replace("t", ""))
    if "t" in mode:
        if hasattr(io, "text_encoding"):  # Python 3.10 and later
            encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary_file, encoding, errors, newline)
    return binary_file
