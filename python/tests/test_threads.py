# SPDX-License-Identifier: MIT
"""Threads: coding lets other threads run, and one object shared by
threads is used in turns."""
import subprocess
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


def test_importing_the_module_starts_no_threading():
    # threading's shutdown would then run in every interpreter that imports
    # the module, subinterpreters included (see below).
    run = subprocess.run([sys.executable, "-c", "import sys, tenvik; print('threading' in sys.modules)"],
                         capture_output=True, text=True)
    assert (run.returncode, run.stdout, run.stderr) == (0, "False\n", "")


# Each isolated subinterpreter (its own lock, as Python 3.12 made them)
# imports the module and codes, and is destroyed: by the thread that ran it,
# and by another one, which is where Python 3.12 hangs if threading was
# imported in it.  In a process of its own, so that a hang is a failure
# rather than a suite that never ends.
SUBINTERPRETERS = r"""
import sys, threading
try:
    import _interpreters  # Python 3.13

    def create():
        return _interpreters.create("isolated")

    def run(interp, code):
        error = _interpreters.exec(interp, code)
        if error is not None:
            raise RuntimeError(error.formatted)

    destroy = _interpreters.destroy
except ImportError:
    import _xxsubinterpreters  # Python 3.12

    def create():
        return _xxsubinterpreters.create(isolated=True)

    run, destroy = _xxsubinterpreters.run_string, _xxsubinterpreters.destroy

CODE = '''
import _thread, sys
sys.path[:0] = PATH
import tenvik
data = b"subinterpreter " * 1000
assert tenvik.decompress(tenvik.compress(data)) == data
name = FILE + "." + str(_thread.get_ident())
with tenvik.open(name, "wb") as f:
    f.write(data)
with tenvik.open(name) as f:
    assert f.read() == data
assert "threading" not in sys.modules, "threading was imported"
'''.replace("PATH", repr(sys.path)).replace("FILE", repr(sys.argv[1]))
errors = []


def in_threads(target, arguments):
    # One thread for each item of arguments, at once.
    def guarded(*args):
        try:
            target(*args)
        except BaseException as error:
            errors.append(error)

    threads = [threading.Thread(target=guarded, args=args) for args in arguments]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def own_thread():
    interp = create()
    try:
        run(interp, CODE)
    finally:
        destroy(interp)


# Created, run and destroyed by each of four threads; then created by the
# main thread, run by four others at once, and destroyed by the main one.
in_threads(own_thread, [()] * 4)
for _ in range(2):
    interps = [create() for _ in range(4)]
    try:
        in_threads(run, [(interp, CODE) for interp in interps])
    finally:
        for interp in interps:
            destroy(interp)
assert not errors, errors
print("destroyed")
"""


@pytest.mark.skipif(sys.version_info < (3, 12),
                    reason="isolated subinterpreters, each with its own lock, are Python 3.12's and later")
def test_isolated_subinterpreters_import_the_module_from_threads(tmp_path):
    try:
        run = subprocess.run([sys.executable, "-c", SUBINTERPRETERS, str(tmp_path / "file.tv")],
                             capture_output=True, text=True, timeout=120)
    except subprocess.TimeoutExpired:
        pytest.fail("the subinterpreters did not finish in 120 s: destroying one hangs")
    assert (run.returncode, run.stdout, run.stderr) == (0, "destroyed\n", "")
