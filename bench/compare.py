#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""tenvik against its two baselines and against the bare chain of a bit.

Driven by run.sh.  In one run, on one CPU:

1. The engine alone (tenvik_core_bench, over memory): the bare chain of a
   bit in each direction, the length of a cycle, and the block routines on
   text, machine code, zeros and random bytes, each the median of several
   runs of the benchmark program.
2. Whole process against whole process, reading and writing real files:
   the plain C program (bench/plain_coder.c, cc -O2, getc/putc), the C++
   reference coder (tests/reference, built like tenvik) and tenvik, run in
   turn with the order reversed every round, each figure the median of the
   rounds.  The three must write the same bytes.
3. The tables: both baselines' ratios, ns per bit and its multiple of the
   bare chain, peak RSS; then the engine alone, and where the time between
   the bare chain and the whole process goes.

MB/s counts 10^6 bytes of uncompressed data per second in both directions
(decompression restores the corpus from the reference's compressed file).
ns/bit divides the time by the coded bits, 9 per byte plus the end flag.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"
CORPORA = ("text", "code")


def pinned(argv, cpu):
    if cpu is not None and shutil.which("taskset"):
        return ["taskset", "-c", str(cpu)] + argv
    return argv


def run(argv):
    """Runs argv with stdout discarded; returns its wall time in seconds."""
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def peak_rss(argv):
    """Peak resident memory of argv in KiB, as GNU time reports it.

    Not from this process's wait4: a child forked from Python inherits
    Python's resident pages in its high-water mark.  GNU time forks it from
    a small process instead (whose own pages, about 1 MiB, still count)."""
    if not os.path.exists(TIME):
        return None
    with tempfile.NamedTemporaryFile("r") as f:
        subprocess.run([TIME, "-f", "%M", "-o", f.name] + argv, check=True,
                       stdout=subprocess.DEVNULL)
        return int(f.read().split()[-1])


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def engine_alone(core_bench, data, cpu, repetitions):
    """Medians of the core benchmark over `repetitions` runs of it, each a
    fresh process, so that a burst of load elsewhere on the machine spoils
    one run of every benchmark rather than every run of one:
    {name: {"ns/bit": .., "shifts/bit": .., "ns/cycle": ..}}."""
    argv = pinned([core_bench, "--benchmark_format=json", "--benchmark_min_time=0.3"], cpu)
    env = dict(os.environ, TENVIK_BENCH_DATA=data)
    runs = []
    for _ in range(repetitions):
        out = subprocess.run(argv, check=True, capture_output=True, text=True, env=env).stdout
        runs.append({b["name"]: b for b in json.loads(out)["benchmarks"]})
    counters = ("ns/bit", "shifts/bit", "ns/cycle")
    return {name: {c: statistics.median(r[name][c] for r in runs)
                   for c in counters if c in runs[0][name]}
            for name in runs[0]}


def whole_process(programs, data, pairs, cpu):
    """{(corpus, mode): {who: (seconds, rss)}}; checks that the outputs agree."""
    results = {}
    for corpus in CORPORA:
        src = os.path.join(data, corpus + ".bin")
        packed = os.path.join(data, corpus + ".ref.z")
        for mode in ("c", "d"):
            inp = src if mode == "c" else packed
            outs = {who: os.path.join(data, f"{corpus}.{who}.{mode}") for who in programs}
            times = {who: [] for who in programs}
            order = list(programs)
            for i in range(pairs):
                for who in (order if i % 2 == 0 else order[::-1]):
                    times[who].append(run(pinned([programs[who], mode, inp, outs[who]], cpu)))
            first = outs[order[0]]
            for who in order[1:]:
                if not same_file(first, outs[who]):
                    sys.exit(f"outputs differ: {corpus} {mode}: {order[0]} and {who}")
            results[(corpus, mode)] = {
                who: (statistics.median(times[who]),
                      peak_rss([programs[who], mode, inp, outs[who]]))
                for who in programs}
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True, help="directory with text.bin and code.bin")
    ap.add_argument("--tenvik", required=True)
    ap.add_argument("--reference", required=True, help="the C++ reference coder")
    ap.add_argument("--plain", required=True, help="the plain C program")
    ap.add_argument("--core-bench", required=True)
    ap.add_argument("--pairs", type=int, default=5)
    ap.add_argument("--repetitions", type=int, default=5)
    ap.add_argument("--cpu", type=int, default=None, help="the CPU to pin every run to")
    args = ap.parse_args()

    # 1. The engine alone, and the bare chain, on this processor.
    eng = engine_alone(args.core_bench, args.data, args.cpu, args.repetitions)
    ns_cycle = eng["BM_Clock"]["ns/cycle"]
    chain = {"compress": eng["BM_Chain/encode"]["ns/bit"],
             "decompress": eng["BM_Chain/decode"]["ns/bit"]}

    # 2. Whole process.  The reference's compressed files feed the
    # decompression runs.
    for corpus in CORPORA:
        run([args.reference, "c", os.path.join(args.data, corpus + ".bin"),
             os.path.join(args.data, corpus + ".ref.z")])
    programs = {"plain": args.plain, "reference": args.reference, "tenvik": args.tenvik}
    proc = whole_process(programs, args.data, args.pairs, args.cpu)

    # 3. The tables.
    print(f"A cycle: {ns_cycle:.3f} ns ({1 / ns_cycle:.2f} GHz, from a chain of additions).")
    print(f"The bare chain of a bit: compress {chain['compress']:.3f} ns "
          f"({chain['compress'] / ns_cycle:.2f} cycles), decompress {chain['decompress']:.3f} ns "
          f"({chain['decompress'] / ns_cycle:.2f} cycles).\n")

    head = ("corpus", "direction", "plain C MB/s", "reference MB/s", "tenvik MB/s",
            "x plain C", "x reference", "tenvik ns/bit", "x bare chain", "tenvik peak RSS")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    process_ns = {}
    for (corpus, mode), r in proc.items():
        direction = "compress" if mode == "c" else "decompress"
        n = os.path.getsize(os.path.join(args.data, corpus + ".bin"))
        bits = 9 * n + 1
        mbs = {who: n / t / 1e6 for who, (t, _) in r.items()}
        t_ours = r["tenvik"][0]
        ns = t_ours * 1e9 / bits
        process_ns[(corpus, direction)] = ns
        print(f"| {corpus} | {direction} | {mbs['plain']:.1f} | {mbs['reference']:.1f} | "
              f"{mbs['tenvik']:.1f} | {r['plain'][0] / t_ours:.2f}x | "
              f"{r['reference'][0] / t_ours:.2f}x | {ns:.2f} | {ns / chain[direction]:.2f}x | "
              f"{r['tenvik'][1]} KiB |", flush=True)
    rss_base = {who: max(r[who][1] or 0 for r in proc.values()) for who in ("plain", "reference")}
    print(f"\nPeak RSS of the baselines, at most: plain C {rss_base['plain']} KiB, "
          f"reference {rss_base['reference']} KiB.")

    print("\nThe engine alone, over memory:\n")
    head = ("routine", "corpus", "ns/bit", "x bare chain", "cycles/bit", "shifts/bit")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    for routine, direction in (("Encode", "compress"), ("Decode", "decompress")):
        for corpus in CORPORA + ("zeros", "random"):
            b = eng[f"BM_{routine}/{corpus}"]
            print(f"| {routine.lower()} | {corpus} | {b['ns/bit']:.2f} | "
                  f"{b['ns/bit'] / chain[direction]:.2f}x | {b['ns/bit'] / ns_cycle:.2f} | "
                  f"{b['shifts/bit']:.4f} |")

    # Where the time goes: the bare chain; what the coder does beside it
    # that does not fit in its shadow, seen on zeros (which hardly ever
    # shift); the normalisation shifts, the rest of the engine's time on
    # the corpus; and what the whole process adds (files, buffers, start).
    print("\nFrom the bare chain to the whole process, ns/bit (cycles per shift in brackets):\n")
    head = ("direction", "corpus", "bare chain", "beside the chain", "shifts",
            "files and process", "whole process")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    for routine, direction in (("Encode", "compress"), ("Decode", "decompress")):
        zeros = eng[f"BM_{routine}/zeros"]
        for corpus in CORPORA:
            b = eng[f"BM_{routine}/{corpus}"]
            shifts = b["ns/bit"] - zeros["ns/bit"]
            per_shift = shifts / (b["shifts/bit"] - zeros["shifts/bit"]) / ns_cycle
            whole = process_ns[(corpus, direction)]
            print(f"| {direction} | {corpus} | {chain[direction]:.2f} | "
                  f"{zeros['ns/bit'] - chain[direction]:.2f} | {shifts:.2f} ({per_shift:.0f}) | "
                  f"{whole - b['ns/bit']:.2f} | {whole:.2f} |")

    # Constant memory: the same run on a tiny input.
    tiny = os.path.join(args.data, "tiny.bin")
    with open(tiny, "wb") as f:
        f.write(b"tenvik\n" * 100)
    m_tiny = peak_rss([args.tenvik, "c", tiny, tiny + ".z"])
    m_none = peak_rss(["/bin/true"])
    print(f"\nPeak RSS of tenvik compressing 700 bytes: {m_tiny} KiB; of /bin/true: {m_none} KiB")


if __name__ == "__main__":
    main()
