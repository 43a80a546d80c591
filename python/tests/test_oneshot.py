# SPDX-License-Identifier: MIT
"""compress(), decompress() and decompress_with_end(): the bytes, the
verdict on the end of the input, and the limit on what is restored."""
import array

import pytest

import tenvik
from tenvik import StreamEnd

from conftest import (
    INPUTS,
    oracle_compress,
    oracle_decompress,
    program_compress,
    reference_compress,
    reference_decompress,
)


@pytest.mark.parametrize("name", INPUTS)
def test_bytes_are_the_c_librarys_and_the_references(name):
    data = INPUTS[name]
    packed = tenvik.compress(data)
    assert packed == oracle_compress(data)
    assert packed == reference_compress(data)
    assert packed == program_compress(data)
    assert tenvik.decompress(packed) == data
    assert tenvik.decompress_with_end(packed) == (data, StreamEnd.WHOLE)


# Vectors of the format, written out by hand.
@pytest.mark.parametrize(
    "data, packed",
    [
        (b"", "7F"),
        (b"a", "CF"),
        (b"\x00", "FF BD"),
        (b"\xff", "80"),
        (b"abc", "CF 66 40 1F"),
        (b"a" * 10, "CF 66 93 89 9B 22 AB 7D 69 18"),
        (b"bba", "CE E6 48 F8"),
        (b"eacaac bcaba", "CD 66 91 F5 77 98 CB 79 27 43 FF F9 34 FF"),
        (bytes(4096), "FF " * 79 + "EE 46"),
    ],
)
def test_format_vectors(data, packed):
    assert tenvik.compress(data) == bytes.fromhex(packed)
    assert tenvik.decompress(bytes.fromhex(packed)) == data


@pytest.mark.parametrize(
    "make",
    [bytes, bytearray, memoryview, lambda b: array.array("B", b), lambda b: memoryview(b)[::1]],
    ids=["bytes", "bytearray", "memoryview", "array", "memoryview slice"],
)
def test_any_bytes_like_object(make):
    data = INPUTS["text"][:3000]
    packed = tenvik.compress(make(data))
    assert packed == tenvik.compress(data)
    assert tenvik.decompress(make(packed)) == data
    assert tenvik.decompress_with_end(make(packed))[0] == data


@pytest.mark.parametrize("call", [tenvik.compress, tenvik.decompress, tenvik.decompress_with_end])
@pytest.mark.parametrize("bad", ["text", None, 5, memoryview(b"abcd")[::2]], ids=["str", "None", "int", "strided"])
def test_refuses_what_is_not_contiguous_bytes(call, bad):
    with pytest.raises((TypeError, BufferError)):
        call(bad)


def _damaged_forms():
    packed = tenvik.compress(INPUTS["text"][:5000])
    other = tenvik.compress(b"a second stream, back to back with the first")
    return {
        # The verdict is certain for these ...
        "cut by one byte": (packed[:-1], StreamEnd.PAST_END),
        "cut in half": (packed[: len(packed) // 2], StreamEnd.PAST_END),
        "empty": (b"", StreamEnd.PAST_END),
        "one zero byte after it": (packed + b"\x00", StreamEnd.BEFORE_END),
        "ten zero bytes after it": (packed + bytes(10), StreamEnd.BEFORE_END),
        "ten zero bytes alone": (bytes(10), StreamEnd.BEFORE_END),
        # ... and the C library's for these, which is never WHOLE here.
        "bytes after it": (packed + b"\x01\x02\x03\x04\x05", None),
        "two streams back to back": (packed + other, None),
        "a text file": (b"This is not a compressed file at all.\n" * 20, None),
        "one byte changed": (packed[:100] + bytes([packed[100] ^ 0x40]) + packed[101:], None),
    }


DAMAGED = _damaged_forms()


@pytest.mark.parametrize("name", DAMAGED)
def test_streamerror_for_each_damaged_form(name):
    stream, certain = DAMAGED[name]
    restored, end = oracle_decompress(stream)
    if certain is not None:
        assert end == certain
    if end == StreamEnd.WHOLE:
        pytest.skip("this damage came out as a whole stream by chance")
    # The salvage call gives the library's bytes and verdict, which are the
    # reference coder's bytes ...
    assert tenvik.decompress_with_end(stream) == (restored, end)
    assert restored == reference_decompress(stream)
    # ... and the plain call refuses, saying which case it is.
    with pytest.raises(tenvik.StreamError) as caught:
        tenvik.decompress(stream)
    assert caught.value.end == end
    assert isinstance(caught.value, ValueError) and isinstance(caught.value, tenvik.Error)
    expected = "truncated or damaged" if end == StreamEnd.PAST_END else "other bytes follow"
    assert expected in str(caught.value)


@pytest.mark.parametrize("call", [tenvik.decompress, tenvik.decompress_with_end])
@pytest.mark.parametrize("stream", [tenvik.compress(INPUTS["text"][:6137]), b"\xff" * 100], ids=["whole", "100 FF"])
def test_max_length_is_exact(call, stream):
    # Both restore to 6137 bytes (the second is not a whole stream: the
    # limit holds all the same).  At the limit, one above and unlimited:
    # the bytes.
    restored, end = tenvik.decompress_with_end(stream)
    assert len(restored) == 6137
    for limit in (6137, 6138, -1, -5):
        if call is tenvik.decompress and end != StreamEnd.WHOLE:
            with pytest.raises(tenvik.StreamError):
                call(stream, max_length=limit)
            continue
        result = call(stream, max_length=limit)
        assert (result if call is tenvik.decompress else result[0]) == restored
    # One below, and far below: LimitError, also a ValueError, before any
    # verdict.
    for limit in (6136, 1, 0):
        with pytest.raises(tenvik.LimitError, match=f"max_length \\({limit}\\)") as caught:
            call(stream, max_length=limit)
        assert isinstance(caught.value, ValueError) and not isinstance(caught.value, tenvik.StreamError)


def test_max_length_zero_takes_an_empty_stream():
    assert tenvik.decompress(b"\x7f", max_length=0) == b""
    assert tenvik.decompress(tenvik.compress(b"x"), max_length=1) == b"x"


def test_limit_comes_before_the_verdict():
    # A stream cut short that restores to more than the limit: the limit is
    # what the caller learns, as the library's verdict is not known then.
    cut = tenvik.compress(INPUTS["text"])[:-2]
    with pytest.raises(tenvik.LimitError):
        tenvik.decompress(cut, max_length=100)


def test_keyword_arguments():
    packed = tenvik.compress(b"keywords")
    assert tenvik.decompress(packed, max_length=8) == b"keywords"
    assert tenvik.decompress_with_end(data=packed) == (b"keywords", StreamEnd.WHOLE)
