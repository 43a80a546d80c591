# SPDX-License-Identifier: MIT
# Types of the package tenvik, in the shape of typeshed's for bz2: a
# TenvikFile is a BufferedIOBase and an IO[bytes], and what it reads from or
# writes to is any object with read() or write().
import io
from _typeshed import ReadableBuffer, StrOrBytesPath, WriteableBuffer
from collections.abc import Iterable, Iterator
from typing import IO, Any, Literal, Protocol, SupportsIndex, overload

from typing_extensions import Self, TypeAlias

from ._tenvik import (
    Compressor as Compressor,
    Decompressor as Decompressor,
    Error as Error,
    LimitError as LimitError,
    StreamEnd as StreamEnd,
    StreamError as StreamError,
    __version__ as __version__,
    compress as compress,
    decompress as decompress,
    decompress_with_end as decompress_with_end,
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

# What a reader needs of its file (tell(), seek() and seekable() are used
# where present), and what a writer needs (flush() and close() too).
class _ReadableFileobj(Protocol):
    def read(self, n: int, /) -> bytes: ...

class _WritableFileobj(Protocol):
    def write(self, b: bytes, /) -> object: ...

_ReadBinaryMode: TypeAlias = Literal["", "r", "rb"]
_WriteBinaryMode: TypeAlias = Literal["w", "wb", "x", "xb"]
_ReadTextMode: TypeAlias = Literal["rt"]
_WriteTextMode: TypeAlias = Literal["wt", "xt"]

class TenvikFile(io.BufferedIOBase, IO[bytes]):
    @overload
    def __init__(self, filename: _WritableFileobj, mode: _WriteBinaryMode) -> None: ...
    @overload
    def __init__(self, filename: _ReadableFileobj, mode: _ReadBinaryMode = "r") -> None: ...
    @overload
    def __init__(self, filename: StrOrBytesPath, mode: _ReadBinaryMode | _WriteBinaryMode = "r") -> None: ...
    def __enter__(self) -> Self: ...
    def __iter__(self) -> Iterator[bytes]: ...
    def __next__(self) -> bytes: ...
    @property
    def closed(self) -> bool: ...
    @property
    def name(self) -> Any: ...  # the file's: a str, bytes or a descriptor, as typeshed's IO has it
    @property
    def mode(self) -> str: ...
    def close(self) -> None: ...
    def fileno(self) -> int: ...
    def seekable(self) -> bool: ...
    def readable(self) -> bool: ...
    def writable(self) -> bool: ...
    def peek(self, n: int = 0) -> bytes: ...
    def read(self, size: int | None = -1) -> bytes: ...
    def read1(self, size: int = -1) -> bytes: ...
    def readinto(self, b: WriteableBuffer) -> int: ...
    def readinto1(self, b: WriteableBuffer) -> int: ...
    def readline(self, size: SupportsIndex | None = -1) -> bytes: ...
    def readlines(self, size: SupportsIndex | None = -1) -> list[bytes]: ...
    def write(self, data: ReadableBuffer) -> int: ...
    def writelines(self, seq: Iterable[ReadableBuffer]) -> None: ...
    def seek(self, offset: int, whence: int = 0) -> int: ...
    def tell(self) -> int: ...

@overload
def open(
    file: _ReadableFileobj,
    mode: Literal["r", "rb"] = "rb",
    *,
    encoding: None = None,
    errors: None = None,
    newline: None = None,
) -> TenvikFile: ...
@overload
def open(
    file: _ReadableFileobj,
    mode: _ReadTextMode,
    *,
    encoding: str | None = None,
    errors: str | None = None,
    newline: str | None = None,
) -> io.TextIOWrapper: ...
@overload
def open(
    file: _WritableFileobj,
    mode: _WriteBinaryMode,
    *,
    encoding: None = None,
    errors: None = None,
    newline: None = None,
) -> TenvikFile: ...
@overload
def open(
    file: _WritableFileobj,
    mode: _WriteTextMode,
    *,
    encoding: str | None = None,
    errors: str | None = None,
    newline: str | None = None,
) -> io.TextIOWrapper: ...
@overload
def open(
    file: StrOrBytesPath,
    mode: Literal["r", "rb"] | _WriteBinaryMode = "rb",
    *,
    encoding: None = None,
    errors: None = None,
    newline: None = None,
) -> TenvikFile: ...
@overload
def open(
    file: StrOrBytesPath,
    mode: _ReadTextMode | _WriteTextMode,
    *,
    encoding: str | None = None,
    errors: str | None = None,
    newline: str | None = None,
) -> io.TextIOWrapper: ...
# A mode known only at run time, as typeshed's bz2, gzip and lzma end theirs:
# either kind of file.  Literal modes take the overloads above, which refuse
# text arguments in binary modes.
@overload
def open(
    file: StrOrBytesPath | _ReadableFileobj | _WritableFileobj,
    mode: str,
    *,
    encoding: str | None = None,
    errors: str | None = None,
    newline: str | None = None,
) -> TenvikFile | io.TextIOWrapper: ...
