#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Two builds of tenvik_core_bench against each other, interleaved.

    bench/ab.py OLD/tenvik_core_bench NEW/tenvik_core_bench [--filter RE]
                [--pairs N] [--cpu N] [--counter NAME]

Runs the two binaries alternately (ABBA order) on one CPU, each run a
fresh process, and prints for every benchmark the median of a counter of each (ns/bit,
or the one --counter names, such as the ns/byte of library_bench) and the
median of the pairs' ratios (new / old).  On a shared machine a
single run moves by several percent; the median of the paired ratios is
what a decision should rest on.  TENVIK_BENCH_DATA is passed through.
"""
import argparse
import json
import statistics
import subprocess
import sys


def once(binary, pattern, cpu, min_time, counter):
    argv = ["taskset", "-c", str(cpu), binary, "--benchmark_format=json",
            f"--benchmark_filter={pattern}", f"--benchmark_min_time={min_time}"]
    out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout
    return {b["name"]: b[counter] for b in json.loads(out)["benchmarks"] if counter in b}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("old")
    ap.add_argument("new")
    ap.add_argument("--filter", default="BM_(Encode|Decode)")
    ap.add_argument("--pairs", type=int, default=6)
    ap.add_argument("--cpu", type=int, default=1)
    ap.add_argument("--min-time", default="0.3")
    ap.add_argument("--counter", default="ns/bit")
    args = ap.parse_args()

    runs = {"old": [], "new": []}
    for i in range(args.pairs):
        order = ("old", "new") if i % 2 == 0 else ("new", "old")
        for who in order:
            runs[who].append(once(getattr(args, who), args.filter, args.cpu, args.min_time,
                                    args.counter))
        print(".", end="", file=sys.stderr, flush=True)
    print(file=sys.stderr)
    unit = args.counter
    print(f"{'benchmark':28} {'old ' + unit:>11} {'new ' + unit:>11} {'new/old':>8} "
          f"{'range of pair ratios':>22}")
    for name in runs["old"][0]:
        old = [r[name] for r in runs["old"]]
        new = [r[name] for r in runs["new"]]
        ratios = [n / o for n, o in zip(new, old)]
        print(f"{name:28} {statistics.median(old):11.3f} {statistics.median(new):11.3f} "
              f"{statistics.median(ratios):8.3f} {min(ratios):10.3f} - {max(ratios):.3f}")


if __name__ == "__main__":
    main()
