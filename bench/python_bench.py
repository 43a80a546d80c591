#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module against the C library, on the same data (python.sh).

    python_bench.py --baseline PROGRAM --data FILE [--rounds N] [--cpu N]

Times four jobs on FILE (16 MiB of text), in this process and in the C
program python_baseline.c, each pinned to the same CPU: one-shot compress
and decompress in memory, and compressing into and restoring from a file,
through tenvik.open() with shutil.copyfileobj in pieces of 64 KiB on the
Python side and through stdio and the streaming calls in pieces of 64 KiB on
the C side.  Prints the median of the rounds in MB/s (10^6 bytes of the
uncompressed data per second) and the module's speed as a percentage of the
library's.  Then measures the peak memory (the high-water mark of the
resident set, in a fresh process each) of writing and reading files of 1x
and 4x the size through tenvik.open(): a constant memory use shows as the
same figure for both.  Measures only; asserts nothing about speed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import tenvik

PIECE = 64 * 1024


def python_rounds(data, work, rounds):
    source = os.path.join(work, "source")
    packed_name = os.path.join(work, "py.tv")
    with open(source, "wb") as f:
        f.write(data)
    times = {job: [] for job in ("compress", "decompress", "write", "read")}
    packed = tenvik.compress(data)
    for _ in range(rounds):
        start = time.perf_counter()
        packed = tenvik.compress(data)
        times["compress"].append(time.perf_counter() - start)

        start = time.perf_counter()
        restored = tenvik.decompress(packed)
        times["decompress"].append(time.perf_counter() - start)
        assert restored == data

        start = time.perf_counter()
        with open(source, "rb") as src, tenvik.open(packed_name, "wb") as dst:
            shutil.copyfileobj(src, dst, PIECE)
        times["write"].append(time.perf_counter() - start)

        start = time.perf_counter()
        total = 0
        with tenvik.open(packed_name) as src:
            while True:
                piece = src.read(PIECE)
                if not piece:
                    break
                total += len(piece)
        times["read"].append(time.perf_counter() - start)
        assert total == len(data)
    with open(packed_name, "rb") as f:
        assert f.read() == packed
    return times


def c_rounds(baseline, source, work, rounds):
    run = subprocess.run([baseline, str(rounds), source, work], capture_output=True, text=True, check=True)
    times = {}
    for line in run.stdout.splitlines():
        job, *seconds = line.split()
        times[job] = [float(s) for s in seconds]
    with open(os.path.join(work, "c.tv"), "rb") as f:
        assert f.read() == tenvik.compress(open(source, "rb").read()), "the C program wrote other bytes"
    return times


# The high-water mark of the resident set, from /proc: getrusage's ru_maxrss
# would carry the parent's from before the exec.
PEAK = "print([l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM:')][0])"

MEMORY_JOB = r"""
import shutil, sys, tenvik
source, packed, mode = sys.argv[1:]
if mode == "write":
    with open(source, "rb") as src, tenvik.open(packed, "wb") as dst:
        shutil.copyfileobj(src, dst, 64 * 1024)
else:
    with tenvik.open(packed) as src:
        while src.read(64 * 1024):
            pass
""" + PEAK


def peak_memory(data, work, copies):
    source = os.path.join(work, f"source{copies}")
    packed = os.path.join(work, f"memory{copies}.tv")
    with open(source, "wb") as f:
        for _ in range(copies):
            f.write(data)
    result = {}
    for mode in ("write", "read"):
        run = subprocess.run([sys.executable, "-c", MEMORY_JOB, source, packed, mode],
                             capture_output=True, text=True, check=True)
        result[mode] = int(run.stdout) / 1024  # KiB to MiB
    baseline = subprocess.run([sys.executable, "-c", "import tenvik\n" + PEAK],
                              capture_output=True, text=True, check=True)
    result["import"] = int(baseline.stdout) / 1024
    os.remove(source)
    os.remove(packed)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", required=True, help="the built python_baseline program")
    parser.add_argument("--data", required=True, help="the file to code (16 MiB of text)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1)
    args = parser.parse_args()

    os.sched_setaffinity(0, {args.cpu})  # the C program inherits it
    with open(args.data, "rb") as f:
        data = f.read()
    mb = len(data) / 1e6
    with tempfile.TemporaryDirectory() as work:
        # Alternate the two sides, so that a change in the machine's load
        # hits both alike.
        py, c = {}, {}
        for _ in range(args.rounds):
            for job, t in python_rounds(data, work, 1).items():
                py.setdefault(job, []).extend(t)
            for job, t in c_rounds(args.baseline, args.data, work, 1).items():
                c.setdefault(job, []).extend(t)
        print(f"Python {sys.version.split()[0]} ({sys.executable}), tenvik {tenvik.__version__}; "
              f"{len(data)} bytes, {args.rounds} rounds, median; pinned to CPU {args.cpu}")
        print()
        print("| job | C library MB/s | Python module MB/s | module / library |")
        print("|---|---|---|---|")
        names = {"compress": "one-shot compress", "decompress": "one-shot decompress",
                 "write": "file: compress (open 'wb')", "read": "file: restore (open 'rb')"}
        for job in ("compress", "decompress", "write", "read"):
            c_speed = mb / statistics.median(c[job])
            py_speed = mb / statistics.median(py[job])
            print(f"| {names[job]} | {c_speed:.1f} | {py_speed:.1f} | {100 * py_speed / c_speed:.1f} % |")
        print()
        print("Peak resident memory (VmHWM) of a fresh interpreter coding a file through tenvik.open():")
        print()
        print("| file | write MiB | read MiB | import tenvik alone MiB |")
        print("|---|---|---|---|")
        for copies in (1, 4):
            m = peak_memory(data, work, copies)
            print(f"| {copies * len(data) / 2**20:.0f} MiB | {m['write']:.1f} | {m['read']:.1f} | {m['import']:.1f} |")


if __name__ == "__main__":
    main()
