#!/usr/bin/env python3
"""tenvik against the reference coder, whole process against whole process.

For each corpus and direction, runs the two programs alternately (ABBA
order, so that neither always runs on a warmer machine), takes the median
wall time of several pairs, and prints a table: MB/s (10^6 bytes of
uncompressed data per second, in both directions), the ratio, nanoseconds
per coded bit (nine per byte and one for the end) and the peak resident
memory of the child (getrusage).
"""
import argparse
import os
import statistics
import sys
import tempfile
import time


TIME = "/usr/bin/time"


def run(argv):
    """Runs argv, returns its wall time in seconds."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    _, status, _ = os.wait4(pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed")
    return seconds


def peak_rss(argv):
    """Peak resident memory of argv in KiB.

    Not from this process's wait4: a child forked from Python inherits
    Python's resident pages in its high-water mark.  GNU time forks it from
    a small process instead (whose own pages, about 1 MiB, still count)."""
    if not os.path.exists(TIME):
        return None
    fd, path = tempfile.mkstemp()
    os.close(fd)
    pid = os.posix_spawn(TIME, [TIME, "-f", "%M", "-o", path] + argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    os.waitpid(pid, 0)
    with open(path) as f:
        kib = int(f.read().split()[-1])
    os.unlink(path)
    return kib


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def measure(build, corpus, data, pairs):
    tenvik = os.path.join(build, "tenvik")
    reference = os.path.join(build, "tests", "tenvik_reference")
    if not os.path.exists(reference):
        reference = os.path.join(build, "bench", "tenvik_reference")
    src = os.path.join(data, corpus + ".bin")
    n = os.path.getsize(src)
    bits = 9 * n + 1
    rows = []
    for mode in ("c", "d"):
        if mode == "c":
            ins = {"ours": src, "ref": src}
        else:
            ins = {"ours": os.path.join(data, corpus + ".ref.z"),
                   "ref": os.path.join(data, corpus + ".ref.z")}
        outs = {k: os.path.join(data, f"{corpus}.{k}.{mode}") for k in ("ours", "ref")}
        progs = {"ours": tenvik, "ref": reference}
        times = {"ours": [], "ref": []}
        for i in range(pairs):
            order = ("ref", "ours") if i % 2 == 0 else ("ours", "ref")
            for who in order:
                times[who].append(run([progs[who], mode, ins[who], outs[who]]))
        rss = {who: peak_rss([progs[who], mode, ins[who], outs[who]]) for who in progs}
        if not same_file(outs["ours"], outs["ref"]):
            sys.exit(f"outputs differ: {corpus} {mode}")
        t_ours = statistics.median(times["ours"])
        t_ref = statistics.median(times["ref"])
        rows.append((corpus, "compress" if mode == "c" else "decompress",
                     n / t_ref / 1e6, n / t_ours / 1e6, t_ref / t_ours,
                     t_ref * 1e9 / bits, t_ours * 1e9 / bits, rss["ref"], rss["ours"]))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", required=True, help="directory with text.bin and code.bin")
    ap.add_argument("--build", action="append", required=True,
                    help="LABEL=DIR of a build with tenvik and tenvik_reference")
    ap.add_argument("--pairs", type=int, default=5)
    args = ap.parse_args()

    builds = [b.split("=", 1) for b in args.build]
    # The baseline's compressed files, the input of the decompression runs.
    _, first = builds[0]
    for corpus in ("text", "code"):
        src = os.path.join(args.data, corpus + ".bin")
        ref = os.path.join(first, "tests", "tenvik_reference")
        if not os.path.exists(ref):
            ref = os.path.join(first, "bench", "tenvik_reference")
        run([ref, "c", src, os.path.join(args.data, corpus + ".ref.z")])

    head = ("build", "corpus", "direction", "baseline MB/s", "tenvik MB/s", "ratio",
            "baseline ns/bit", "tenvik ns/bit", "baseline RSS", "tenvik RSS")
    print("| " + " | ".join(head) + " |")
    print("|" + "|".join("---" for _ in head) + "|")
    for label, build in builds:
        for corpus in ("text", "code"):
            for r in measure(build, corpus, args.data, args.pairs):
                print(f"| {label} | {r[0]} | {r[1]} | {r[2]:.1f} | {r[3]:.1f} | {r[4]:.2f}x | "
                      f"{r[5]:.2f} | {r[6]:.2f} | {r[7]} KiB | {r[8]} KiB |", flush=True)

    # Constant memory: the same run on a tiny input.
    _, build = builds[0]
    tiny = os.path.join(args.data, "tiny.bin")
    with open(tiny, "wb") as f:
        f.write(b"tenvik\n" * 100)
    m_tiny = peak_rss([os.path.join(build, "tenvik"), "c", tiny, tiny + ".z"])
    m_none = peak_rss(["/bin/true"])
    print(f"\nPeak RSS of tenvik compressing 700 bytes: {m_tiny} KiB; of /bin/true: {m_none} KiB")


if __name__ == "__main__":
    main()
