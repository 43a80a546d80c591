# SPDX-License-Identifier: MIT
"""Compressor and Decompressor: the same bytes however the data is cut,
down to pieces of 0 and 1 byte, max_length, eof, needs_input, the verdict,
unused_data, and every misuse."""
import pytest

import tenvik
from tenvik import StreamEnd

from conftest import INPUTS

try:
    from hypothesis import given
    from hypothesis import strategies as st
except ImportError:  # the tests below that need it are skipped
    given = None


def cut(data, sizes):
    """data in pieces of the given sizes, in turn, the last piece the rest."""
    if not any(sizes):
        sizes = sizes + [1]  # empty pieces alone would never get anywhere
    pieces, at, i = [], 0, 0
    while at < len(data):
        n = sizes[i % len(sizes)]
        pieces.append(data[at : at + n])
        at += n
        i += 1
    return pieces


def compress_in_pieces(data, sizes):
    c = tenvik.Compressor()
    return b"".join(c.compress(piece) for piece in cut(data, sizes)) + c.flush()


def decompress_in_pieces(stream, sizes, max_length=-1):
    """Feeds the pieces, pulls with max_length, then ends the input."""
    d = tenvik.Decompressor()
    out = []
    for piece in cut(stream, sizes):
        assert d.needs_input and not d.eof
        out.append(d.decompress(piece, max_length))
        assert max_length < 0 or len(out[-1]) <= max_length
        while not d.needs_input and not d.eof:
            out.append(d.decompress(b"", max_length))
            assert max_length < 0 or len(out[-1]) <= max_length
    while not d.eof:
        out.append(d.flush(max_length))
        assert max_length < 0 or len(out[-1]) <= max_length
    assert not d.needs_input
    return b"".join(out), d


@pytest.mark.parametrize("name", INPUTS)
@pytest.mark.parametrize("sizes", [[1], [0, 1], [0, 0, 7], [4096], [1 << 20]], ids=str)
def test_pieces_give_the_one_shot_bytes(name, sizes):
    data = INPUTS[name]
    packed = tenvik.compress(data)
    assert compress_in_pieces(data, sizes) == packed
    restored, d = decompress_in_pieces(packed, sizes)
    assert restored == data
    assert d.stream_end == StreamEnd.WHOLE and d.unused_data == b""


@pytest.mark.parametrize("max_length", [0, 1, 2, 100, 65536])
def test_max_length_pulls_in_pieces(max_length):
    data = INPUTS["64 KiB + 1"]
    packed = tenvik.compress(data)
    if max_length == 0:
        # Nothing comes out, and the input waits.
        d = tenvik.Decompressor()
        assert d.decompress(packed, 0) == b"" and not d.needs_input
        assert d.decompress(b"", 5) == data[:5]
        return
    restored, d = decompress_in_pieces(packed, [1000, 1], max_length)
    assert restored == data and d.stream_end == StreamEnd.WHOLE


def test_random_pieces(rng):
    data = INPUTS["text"] + INPUTS["random"]
    packed = tenvik.compress(data)
    for _ in range(20):
        sizes = [rng.choice([0, 1, 2, 3, 35, 36, 37, rng.randrange(1, 5000)]) for _ in range(50)]
        assert compress_in_pieces(data, sizes) == packed, sizes
        max_length = rng.choice([-1, 1, 7, 1000])
        assert decompress_in_pieces(packed, sizes, max_length)[0] == data, (sizes, max_length)


if given is not None:

    @given(st.binary(max_size=3000), st.lists(st.integers(0, 300), min_size=1, max_size=20),
           st.one_of(st.just(-1), st.integers(1, 400)))
    def test_any_data_in_any_pieces(data, sizes, max_length):
        packed = tenvik.compress(data)
        assert compress_in_pieces(data, sizes) == packed
        restored, d = decompress_in_pieces(packed, sizes, max_length)
        assert restored == data and d.stream_end == StreamEnd.WHOLE

    @given(st.binary(max_size=400), st.lists(st.integers(0, 50), min_size=1, max_size=10))
    def test_any_input_restores_as_the_one_shot_call(stream, sizes):
        # Not a stream at all, mostly: the same bytes and verdict as the
        # salvage call, however it is cut.
        restored, d = decompress_in_pieces(stream, sizes)
        assert (restored, d.stream_end) == tenvik.decompress_with_end(stream)

else:

    @pytest.mark.skip(reason="hypothesis is not installed (Debian: python3-hypothesis)")
    def test_any_data_in_any_pieces():
        pass


@pytest.mark.parametrize(
    "stream, end",
    [
        (tenvik.compress(b"cut short")[:-1], StreamEnd.PAST_END),
        (b"", StreamEnd.PAST_END),
        (tenvik.compress(b"zeros after it") + bytes(5), StreamEnd.BEFORE_END),
    ],
)
def test_verdict_and_no_exception(stream, end):
    d = tenvik.Decompressor()
    assert d.stream_end == StreamEnd.UNFINISHED
    restored = d.decompress(stream) + d.flush()
    assert d.eof and d.stream_end == end
    assert (restored, end) == tenvik.decompress_with_end(stream)


def test_unused_data_is_what_follows_the_stream():
    packed = tenvik.compress(INPUTS["text"])
    d = tenvik.Decompressor()
    d.decompress(packed)
    assert d.unused_data == b""  # nothing before the end
    d.flush()
    assert d.unused_data == b""
    # Zero bytes after a stream change nothing but where it ends: they are
    # not the stream's.
    after = bytes(200)
    d = tenvik.Decompressor()
    restored = d.decompress(packed + after) + d.flush()
    assert restored == INPUTS["text"] and d.stream_end == StreamEnd.BEFORE_END
    assert 0 < len(d.unused_data) <= len(after) and set(d.unused_data) == {0}


def test_the_stream_ends_before_flush_when_bytes_follow():
    # Decoding meets the end of the data inside the input it was given.
    packed = tenvik.compress(b"abc") + bytes(100)
    d = tenvik.Decompressor()
    assert d.decompress(packed) == b"abc"
    assert d.eof and not d.needs_input and d.stream_end == StreamEnd.BEFORE_END


def test_compressor_misuse():
    c = tenvik.Compressor()
    c.compress(b"data")
    end = c.flush()
    assert end
    with pytest.raises(ValueError, match="flushed"):
        c.compress(b"more")
    with pytest.raises(ValueError, match="Repeated call to flush"):
        c.flush()
    with pytest.raises(TypeError):
        c.compress("text")
    with pytest.raises(TypeError):
        tenvik.Compressor(9)


def test_decompressor_misuse():
    d = tenvik.Decompressor()
    assert d.decompress(tenvik.compress(b"data")) == b""  # waits for the end
    assert d.flush(max_length=1) == b"d"
    assert not d.eof and not d.needs_input
    with pytest.raises(ValueError, match="input has ended"):
        d.decompress(b"more")
    assert d.decompress(b"") + d.flush() == b"ata"
    assert d.eof
    with pytest.raises(EOFError):
        d.decompress(b"")
    assert d.flush() == b""
    with pytest.raises(TypeError):
        d.decompress("text")
    with pytest.raises(TypeError):
        tenvik.Decompressor(data=b"")
