# SPDX-License-Identifier: MIT
"""Threads: coding lets other threads run, and one object shared by
threads is used in turns."""
import sys
import threading
import time

import pytest

import tenvik
from tenvik import StreamEnd

from conftest import INPUTS

BIG = INPUTS["text"] * 200  # 4 MB: long enough for another thread to run
PACKED = tenvik.compress(BIG)


def _feed(d, data):
    return d.decompress(data) + d.flush()


CALLS = {
    "compress": lambda: tenvik.compress(BIG),
    "decompress": lambda: tenvik.decompress(PACKED),
    "decompress_with_end": lambda: tenvik.decompress_with_end(PACKED),
    "Compressor": lambda: tenvik.Compressor().compress(BIG),
    "Decompressor": lambda: _feed(tenvik.Decompressor(), PACKED),
}


@pytest.mark.parametrize("name", CALLS)
def test_coding_lets_go_of_the_interpreter(name):
    # A thread notes the time, at most every millisecond, while the call
    # codes.  Held for the whole call, the interpreter's lock would let it
    # run only at the call's edges (it can take the lock just before the
    # call or just after, for a switch interval at most): so it must have
    # run in the middle third of the call.
    call = CALLS[name]
    stamps, stop, started = [], threading.Event(), threading.Event()

    def note():
        started.set()
        last = 0.0
        while not stop.is_set():
            now = time.perf_counter()
            if now - last > 0.001:
                stamps.append(now)
                last = now

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    noter = threading.Thread(target=note)
    noter.start()
    try:
        started.wait()
        start = time.perf_counter()
        call()
        end = time.perf_counter()
    finally:
        stop.set()
        noter.join()
        sys.setswitchinterval(interval)
    third = (end - start) / 3
    assert end - start > 0.01, "the call is too short to tell"
    assert any(start + third < t < end - third for t in stamps)


def test_threads_code_at_once_with_their_own_objects():
    pieces = [INPUTS["text"][i::7] * 20 for i in range(7)]
    results = [None] * len(pieces)

    def work(i):
        c = tenvik.Compressor()
        packed = b"".join(c.compress(pieces[i][j : j + 1000]) for j in range(0, len(pieces[i]), 1000))
        packed += c.flush()
        d = tenvik.Decompressor()
        results[i] = (packed, _feed(d, packed), d.stream_end)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(pieces))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for piece, (packed, restored, end) in zip(pieces, results):
        assert packed == tenvik.compress(piece) and restored == piece and end == StreamEnd.WHOLE


def _hammer(target, threads=8):
    errors = []

    def run():
        try:
            target()
        except BaseException as error:  # reported in the main thread
            errors.append(error)

    workers = [threading.Thread(target=run) for _ in range(threads)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    assert errors == []


def test_one_compressor_shared_by_threads():
    # The order in which the threads take turns is unknown, but every piece
    # is the same, so the stream's length is known: the one of all of them.
    piece, rounds, threads = b"a" * 3001 + b"b", 40, 8
    c = tenvik.Compressor()
    sizes = []
    _hammer(lambda: [sizes.append(len(c.compress(piece))) for _ in range(rounds)], threads)
    total = sum(sizes) + len(c.flush())
    assert total == len(tenvik.compress(piece * rounds * threads))


def test_one_decompressor_shared_by_threads():
    # Pulled in pieces by many threads: the pieces are all "a", so whatever
    # the turns, together they are the data.
    data = b"a" * 200000
    d = tenvik.Decompressor()
    d.decompress(tenvik.compress(data), 0)
    d.flush(0)
    got = []

    def pull():
        while True:
            try:
                piece = d.decompress(b"", 997)
            except EOFError:
                return
            got.append(piece)

    _hammer(pull)
    assert d.eof and d.stream_end == StreamEnd.WHOLE
    assert b"".join(got) == data


def test_one_file_written_by_threads(tmp_path):
    path, line, rounds = tmp_path / "shared.tv", b"0123456789" * 100 + b"\n", 50
    with tenvik.open(path, "wb") as f:
        _hammer(lambda: [f.write(line) for _ in range(rounds)])
    assert tenvik.decompress(path.read_bytes()) == line * rounds * 8


def test_one_file_read_by_threads(tmp_path):
    path, line = tmp_path / "shared.tv", b"same line, many readers\n"
    path.write_bytes(tenvik.compress(line * 20000))
    got = []
    with tenvik.open(path) as f:
        _hammer(lambda: got.extend(iter(f.readline, b"")))
    assert got == [line] * 20000
