# SPDX-License-Identifier: MIT
"""What the Python module's tests share: the oracles and the inputs.

The module is compared with three coders outside it: the C library's own
calls (c_oracle, built with the tests), the `tenvik` program, and the plain
reference coder of tests/reference.  ctest passes their paths in the
environment, and puts the built package first on PYTHONPATH.
"""
import os
import random
import subprocess
import tempfile

import pytest

import tenvik

try:
    import hypothesis

    # No example database in the tree, no deadline (the sanitizer build is
    # slow), and the same examples on every run unless asked otherwise.
    hypothesis.settings.register_profile(
        "tenvik", database=None, deadline=None, derandomize=True, max_examples=60
    )
    hypothesis.settings.load_profile("tenvik")
except ImportError:
    pass


def _tool(name):
    path = os.environ.get(name)
    if not path:
        pytest.fail(f"{name} is not set: run these tests through ctest")
    return path


def oracle_compress(data):
    """The C library's tenvik_compress()."""
    run = subprocess.run([_tool("TENVIK_ORACLE_BIN"), "c"], input=data, capture_output=True, check=True)
    return run.stdout


def oracle_decompress(stream):
    """The C library's streaming decoder: (restored bytes, StreamEnd)."""
    run = subprocess.run([_tool("TENVIK_ORACLE_BIN"), "d"], input=stream, capture_output=True, check=True)
    return run.stdout, tenvik.StreamEnd(int(run.stderr))


def _through_files(binary, mode, data):
    with tempfile.TemporaryDirectory() as work:
        source, target = os.path.join(work, "in"), os.path.join(work, "out")
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run([binary, mode, source, target], capture_output=True, check=mode == "c")
        with open(target, "rb") as f:
            return f.read()


def reference_compress(data):
    """The reference coder, as a program on real files."""
    return _through_files(_tool("TENVIK_REFERENCE_BIN"), "c", data)


def reference_decompress(stream):
    return _through_files(_tool("TENVIK_REFERENCE_BIN"), "d", stream)


def program_compress(data):
    """`tenvik c`."""
    return _through_files(_tool("TENVIK_BIN"), "c", data)


# Seeded pseudo-random data: the seed is printed, and TENVIK_TEST_SEED
# repeats a run.
SEED = int(os.environ.get("TENVIK_TEST_SEED", random.SystemRandom().randrange(1 << 32)))


def pytest_report_header(config):
    return f"TENVIK_TEST_SEED={SEED}"


@pytest.fixture
def rng(request):
    # One generator per test, from the run's seed and the test's name, so
    # that a test repeats on its own with the same seed.
    return random.Random(f"{SEED}:{request.node.nodeid}")


def _text(n):
    line = b"The harbour lights came on one by one, and the ferry turned for home.\n"
    return (line * (n // len(line) + 1))[:n]


_random = random.Random(19)

# The table of inputs: the edges (empty, one byte), text, random bytes,
# skewed bytes, and 64 KiB and one byte either side of it.
INPUTS = {
    "empty": b"",
    "one byte 00": b"\x00",
    "one byte 61": b"a",
    "one byte FF": b"\xff",
    "abc": b"abc",
    "text": _text(20000),
    "random": _random.randbytes(5000),
    "zeros": bytes(4096),
    "skewed": bytes(_random.choice(b"\x00\x00\x00\x00\xff\x01") for _ in range(9000)),
    "64 KiB - 1": _text(65535),
    "64 KiB": _random.randbytes(65536),
    "64 KiB + 1": _text(65537),
}
