#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compare tenvik with the compressors a user would reach for instead.

Runs tenvik, gzip, bzip2, xz and zstd on the same five files (C headers, a
large shared library, two kinds of independent bytes with skewed frequencies,
incompressible bytes), checks that every one restores
its input exactly, and measures compressed size and the speed of both
directions.  Prints a markdown table, and writes an SVG chart (compressed
size against compression speed, one panel per file) and the raw
measurements as JSON when asked to, and a whole Markdown page (the
conditions, the chart, the table, what it shows, and how long the run took)
with --markdown; nothing else is written but the files of the work
directory, which are removed at the end.  Python standard library only.

    scripts/compare_compressors.py --tenvik build/tenvik              # the table only
    scripts/compare_compressors.py --tenvik build/tenvik --svg chart.svg --json chart.json \
        --markdown comparison.md
    scripts/compare_compressors.py --replot chart.json --svg chart.svg --markdown comparison.md
                                                                      # redraw only

Speeds are wall-clock, the median of --reps runs, single-threaded for every
program (xz and zstd get -T1), reading from a file and writing to a file in
a fresh directory under --workdir (created if missing; default the system's
temporary directory).  MB is 10^6 bytes.  The table and the chart name the
processor, the date and the load average, as speeds mean nothing without
them; run it pinned to one idle CPU (taskset -c N) for steady figures.
"""
import argparse
import glob
import hashlib
import json
import html
import math
import os
import platform
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

# name, compress argv, decompress argv; "{}" stands for the file to read.
# The others read stdin and write stdout; tenvik names both files.
COMPRESSORS = [
    ("gzip -1", ["gzip", "-1", "-c"], ["gzip", "-d", "-c"]),
    ("gzip -6", ["gzip", "-6", "-c"], ["gzip", "-d", "-c"]),
    ("bzip2 -9", ["bzip2", "-9", "-c"], ["bzip2", "-d", "-c"]),
    ("xz -6", ["xz", "-6", "-T1", "-c"], ["xz", "-d", "-T1", "-c"]),
    ("zstd -1", ["zstd", "-1", "-T1", "-q", "-c"], ["zstd", "-d", "-q", "-c"]),
    ("zstd -3", ["zstd", "-3", "-T1", "-q", "-c"], ["zstd", "-d", "-q", "-c"]),
    ("zstd -19", ["zstd", "-19", "-T1", "-q", "-c"], ["zstd", "-d", "-q", "-c"]),
]

COLOURS = {"tenvik": "#d62728", "gzip": "#1f77b4", "bzip2": "#2ca02c", "xz": "#9467bd",
           "zstd": "#ff7f0e"}


# ---------------------------------------------------------------- the files

def headers_file(path, size):
    """The first `size` bytes of the system's C headers, in a fixed order."""
    names = sorted(glob.glob("/usr/include/**/*.h", recursive=True))
    with open(path, "wb") as out:
        left = size
        for name in names:
            try:
                with open(name, "rb") as f:
                    data = f.read(left)
            except OSError:
                continue
            out.write(data)
            left -= len(data)
            if left == 0:
                break
    if os.path.getsize(path) < size:
        sys.exit("not enough headers under /usr/include for %d bytes" % size)
    return "C headers from /usr/include, concatenated"


def library_file(path, size):
    """The first `size` bytes of the largest shared library on the system."""
    candidates = []
    for pattern in ("/usr/lib/*/*.so*", "/usr/lib/*.so*", "/usr/lib64/*.so*"):
        for name in glob.glob(pattern):
            if os.path.isfile(name) and not os.path.islink(name):
                candidates.append((os.path.getsize(name), name))
    candidates.sort(reverse=True)
    if not candidates or candidates[0][0] < size:
        sys.exit("no shared library of %d bytes or more found" % size)
    name = candidates[0][1]
    with open(name, "rb") as f, open(path, "wb") as out:
        out.write(f.read(size))
    return "start of %s (machine code and data)" % os.path.basename(name)


def random_file(path, size):
    """Bytes no compressor can shrink, the same on every run."""
    with open(path, "wb") as out:
        out.write(random.Random(2026).randbytes(size))
    return "pseudo-random bytes (incompressible)"


def skewed_file(path, size):
    """Independent bytes with a skewed distribution: the case order-0 is made for.

    Values spread around 128 with a two-sided geometric law, like the noise
    of a sensor or the residuals of a predictor: no strings repeat, so only
    the byte frequencies can be exploited.
    """
    weights = [0.0] * 256
    for v in range(128):
        w = math.exp(-0.25 * v)
        weights[128 + v] += w
        weights[127 - v] += w
    data = random.Random(2027).choices(range(256), weights=weights, k=size)
    with open(path, "wb") as out:
        out.write(bytes(data))
    total = sum(weights)
    entropy = -sum(w / total * math.log2(w / total) for w in weights)
    return "independent bytes, two-sided geometric around 128 (%.2f bits/byte)" % entropy


def sparse_file(path, size):
    """Independent bytes, nearly all 00 or FF: a mask or a sparse flag array.

    The strongly skewed case: a Huffman code spends at least one bit per
    byte and the few repeats are short, while an arithmetic coder gets close
    to the entropy.
    """
    weights = [0.05 / 254] * 256
    weights[0x00], weights[0xFF] = 0.80, 0.15
    data = random.Random(2028).choices(range(256), weights=weights, k=size)
    with open(path, "wb") as out:
        out.write(bytes(data))
    entropy = -sum(w * math.log2(w) for w in weights)
    return "independent bytes: 80%% 00, 15%% FF, 5%% others (%.2f bits/byte)" % entropy


FILES = [("headers", headers_file), ("library", library_file), ("skewed", skewed_file),
         ("sparse", sparse_file), ("random", random_file)]


# ---------------------------------------------------------------- measuring

def timed(argv, stdin_path=None, stdout_path=None):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        start = time.perf_counter()
        subprocess.run(argv, stdin=stdin, stdout=stdout, check=True)
        return time.perf_counter() - start
    finally:
        if stdin_path:
            stdin.close()
        if stdout_path:
            stdout.close()


def median_of(reps, run):
    times = sorted(run() for _ in range(max(1, reps)))
    middle = len(times) // 2
    return times[middle] if len(times) % 2 else (times[middle - 1] + times[middle]) / 2


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def measure(name, compress, decompress, src, work, reps):
    packed = os.path.join(work, "packed")
    restored = os.path.join(work, "restored")
    if name == "tenvik":
        c_time = median_of(reps, lambda: timed(compress + [src, packed]))
        d_time = median_of(reps, lambda: timed(decompress + [packed, restored]))
    else:
        c_time = median_of(reps, lambda: timed(compress, src, packed))
        d_time = median_of(reps, lambda: timed(decompress, packed, restored))
    if digest(restored) != digest(src):
        sys.exit("%s did not restore %s" % (name, src))
    size = os.path.getsize(packed)
    os.unlink(packed)
    os.unlink(restored)
    return {"name": name, "packed": size, "c_time": c_time, "d_time": d_time}


def version_of(program):
    try:
        out = subprocess.run([program, "--version"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL)
        found = re.search(r"\d+\.\d+(\.\d+)?", out.stdout + out.stderr)
        return "%s %s" % (program, found.group(0) if found else "?")
    except OSError:
        return "missing"


def tenvik_version():
    """The commit of the source tree that the script lives in, as tenvik has no --version."""
    here = os.path.dirname(os.path.abspath(__file__))
    try:
        out = subprocess.run(["git", "-C", here, "describe", "--always", "--dirty"],
                             capture_output=True, text=True, check=True)
        return "tenvik at commit %s" % out.stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "tenvik"


def processor():
    """What /proc/cpuinfo says the processor is, and the CPUs this run may use."""
    fields = {}
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                key, _, value = line.partition(":")
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        return platform.processor() or platform.machine()
    name = "%s %s, cpu family %s, model %s" % (
        fields.get("vendor_id", "?"), fields.get("model name", "?"), fields.get("cpu family", "?"),
        fields.get("model", "?"))
    if "hypervisor" in fields.get("flags", "").split():
        name += " (a virtual machine)"
    try:
        cpus = sorted(os.sched_getaffinity(0))
        name += ", %d logical CPUs, run on CPU %s" % (
            os.cpu_count(), ",".join(str(c) for c in cpus) if len(cpus) < 4 else "any")
    except (AttributeError, OSError):
        pass
    return name


def system():
    return "%s, %s" % (platform.machine(), platform.platform(terse=True))


def load_average():
    try:
        return "%.2f %.2f %.2f" % os.getloadavg()
    except OSError:
        return "?"


# ---------------------------------------------------------------- the chart

def svg_chart(results, descriptions, size, machine):
    panel_w, panel_h = 420, 250   # one panel, axes included
    inner_w = panel_w - 40
    left, top = 64, 60            # room for the y label and the titles
    gap = 92                      # under a panel: ticks, axis name, file description
    width = left + 2 * panel_w
    rows = (len(results) + 1) // 2
    height = top + rows * (panel_h + gap)
    speeds = [r["c_mbs"] for rs in results.values() for r in rs]
    lo = 10 ** math.floor(math.log10(min(speeds) * 0.8))
    hi = 10 ** math.ceil(math.log10(max(speeds) * 1.25))
    y_max = 110.0
    out = []
    add = out.append
    add('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
        'font-family="DejaVu Sans, Helvetica, Arial, sans-serif" font-size="11">'
        % (width, height, width, height))
    add('<rect width="100%" height="100%" fill="white"/>')
    add('<text x="%d" y="22" font-size="15" font-weight="bold">Compressed size against '
        'compression speed (%d MB files, one thread)</text>' % (left, size // 1000000))
    add('<text x="%d" y="40" fill="#555">Lower means smaller output, further right means faster: '
        'the best corner is bottom right. The speed axis is logarithmic.</text>' % left)
    for i, (key, rs) in enumerate(results.items()):
        x0 = left + (i % 2) * panel_w
        y0 = top + 14 + (i // 2) * (panel_h + gap)

        def px(mbs, x0=x0):
            return x0 + inner_w * (math.log10(mbs) - math.log10(lo)) / (math.log10(hi) - math.log10(lo))

        def py(percent, y0=y0):
            return y0 + panel_h * (1 - percent / y_max)

        add('<rect x="%d" y="%d" width="%d" height="%d" fill="#fafafa" stroke="#999"/>'
            % (x0, y0, inner_w, panel_h))
        add('<text x="%.1f" y="%d" text-anchor="middle" font-weight="bold" font-size="12">%s</text>'
            % (x0 + inner_w / 2, y0 - 7, html.escape(key)))
        for p in range(0, 101, 20):
            y = py(p)
            add('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#e3e3e3"/>'
                % (x0, y, x0 + inner_w, y))
            add('<text x="%d" y="%.1f" text-anchor="end">%d%%</text>' % (x0 - 5, y + 4, p))
        y100 = py(100)
        add('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#aaa" stroke-dasharray="4 3"/>'
            % (x0, y100, x0 + inner_w, y100))
        decade = lo
        while decade <= hi * 1.001:
            for m in (1, 2, 5):
                v = decade * m
                if lo <= v <= hi * 1.001:
                    x = px(v)
                    add('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#e3e3e3"/>'
                        % (x, y0, x, y0 + panel_h))
                    add('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                        % (x, y0 + panel_h + 14, ("%g" % v)))
            decade *= 10
        add('<text x="%.1f" y="%d" text-anchor="middle" fill="#333">compression speed, MB/s</text>'
            % (x0 + inner_w / 2, y0 + panel_h + 30))
        add('<text x="%.1f" y="%d" text-anchor="middle" fill="#555" font-size="10">%s</text>'
            % (x0 + inner_w / 2, y0 + panel_h + 45, html.escape(descriptions[key])))
        add('<text x="%d" y="%.1f" transform="rotate(-90 %d %.1f)" text-anchor="middle" '
            'fill="#333">compressed size, %% of original</text>'
            % (x0 - 40, y0 + panel_h / 2, x0 - 40, y0 + panel_h / 2))
        placed = []
        for r in sorted(rs, key=lambda r: r["name"] != "tenvik"):  # tenvik's label first
            x, y = px(r["c_mbs"]), py(r["percent"])
            family = r["name"].split()[0]
            colour = COLOURS.get(family, "#333")
            radius = 6 if family == "tenvik" else 4.5
            add('<circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s" stroke="white"/>'
                % (x, y, radius, colour))
            placed.append((x - radius - 2, y - radius - 2, x + radius + 2, y + radius + 2))
        for r in sorted(rs, key=lambda r: r["name"] != "tenvik"):
            x, y = px(r["c_mbs"]), py(r["percent"])
            family = r["name"].split()[0]
            colour = COLOURS.get(family, "#333")
            gap_x = (6 if family == "tenvik" else 4.5) + 4  # clear of the point's own box
            label = "%s %.1f%%" % (r["name"], r["percent"])
            w = 7.0 * len(label)  # DejaVu Sans digits are 0.64 em wide
            choice = None
            # Beside the point if there is room, else further up or down with
            # a leader line, so that a cluster of points keeps readable labels.
            candidates = [(gap_x, 4, "start"), (-gap_x, 4, "end")]
            for step in range(1, 9):
                for sign in (1, -1):
                    dy = 4 + sign * 12 * step
                    candidates += [(gap_x, dy, "start"), (-gap_x, dy, "end")]
            for dx, dy, anchor in candidates:
                bx = x + dx if anchor == "start" else x + dx - w
                box = (bx, y + dy - 9, bx + w, y + dy + 2)
                inside = x0 + 2 <= box[0] and box[2] <= x0 + inner_w - 2 and y0 + 2 <= box[1] \
                    and box[3] <= y0 + panel_h - 2
                clash = any(not (box[2] < b[0] or b[2] < box[0] or box[3] < b[1] or b[3] < box[1])
                            for b in placed)
                if inside and not clash:
                    choice = (dx, dy, anchor, box)
                    break
            if choice is None:
                choice = (gap_x, 4, "start", (x + gap_x, y - 5, x + gap_x + w, y + 6))
            dx, dy, anchor, box = choice
            placed.append(box)
            if abs(dy - 4) > 12:
                end_y = box[3] if dy < 4 else box[1]
                add('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="0.7"/>'
                    % (x, y, x + dx, end_y, colour))
            weight = ' font-weight="bold"' if family == "tenvik" else ""
            add('<text x="%.1f" y="%.1f" text-anchor="%s" fill="%s"%s>%s</text>'
                % (x + dx, y + dy, anchor, colour, weight, html.escape(label)))
    if len(results) % 2 == 1:  # the free cell holds the key
        x0 = left + panel_w
        y0 = top + 14 + (len(results) // 2) * (panel_h + gap)
        add('<text x="%d" y="%d" font-weight="bold" font-size="12">Key</text>' % (x0, y0 + 10))
        for j, (family, colour) in enumerate(COLOURS.items()):
            y = y0 + 34 + 20 * j
            add('<circle cx="%d" cy="%d" r="%.1f" fill="%s"/>'
                % (x0 + 8, y - 4, 6 if family == "tenvik" else 4.5, colour))
            add('<text x="%d" y="%d" fill="%s">%s</text>' % (x0 + 22, y, colour, family))
        notes = ["Each label: the program, its level, and the compressed size.",
                 "Speeds: wall clock, median of %s runs, file to file." % machine.get("reps", "?"),
                 "Decompression speeds are in the table made with it.",
                 "Made by scripts/compare_compressors.py on %s" % machine.get("date", "?"),
                 "on " + ", ".join(machine.get("processor", "?").split(", ")[:3]) + "."]
        for j, note in enumerate(notes):
            add('<text x="%d" y="%d" fill="#555">%s</text>'
                % (x0, y0 + 150 + 16 * j, html.escape(note)))
    add("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- the table

def markdown_table(results, descriptions, size, versions, machine):
    lines = ["| file | compressor | compressed size | ratio | compress MB/s | decompress MB/s |",
             "|---|---|---:|---:|---:|---:|"]
    for key, rs in results.items():
        for r in sorted(rs, key=lambda r: r["percent"]):
            name = "**tenvik**" if r["name"] == "tenvik" else r["name"]
            lines.append("| %s | %s | %.1f %% | %.2f | %.1f | %.1f |"
                         % (key, name, r["percent"], size / r["packed"], r["c_mbs"], r["d_mbs"]))
    lines.append("")
    lines.append("Files (%d bytes each): %s." % (size, "; ".join(
        "%s: %s" % (k, v) for k, v in descriptions.items())))
    lines.append("Machine: %s. Programs: %s." % (
        machine.get("system") or system(), "; ".join(versions)))
    if machine:
        lines.append("Measured %s on %s; median of %s runs; load average %s before, %s after." % (
            machine.get("date", "?"), machine.get("processor", "?"), machine.get("reps", "?"),
            machine.get("load_before", "?"), machine.get("load_after", "?")))
    return "\n".join(lines) + "\n"


def minutes(seconds):
    seconds = int(round(seconds))
    return "%d min %02d s" % (seconds // 60, seconds % 60) if seconds >= 60 else "%d s" % seconds


def what_it_shows(results):
    """One line per file: where tenvik's size ranks, and who beats it at what speed."""
    lines = []
    for key, rs in results.items():
        ranked = sorted(rs, key=lambda r: r["percent"])
        ours = next(r for r in rs if r["name"] == "tenvik")
        place = ranked.index(ours) + 1
        smaller = [r for r in ranked if r["percent"] < ours["percent"]]
        others = [r for r in rs if r is not ours]
        line = "- *%s*: tenvik's output is %.1f %% of the input, " % (key, ours["percent"])
        if not smaller:
            line += "the smallest of all (the next is %s at %.1f %%)" % (
                ranked[1]["name"], ranked[1]["percent"])
        else:
            best = ranked[0]
            line += "%s of %d; the smallest is %s at %.1f %% (tenvik's is %.2f times its size)" % (
                ("%d%s" % (place, {1: "st", 2: "nd", 3: "rd"}.get(place, "th"))), len(rs),
                best["name"], best["percent"], ours["packed"] / best["packed"])
            faster = [r["name"] for r in smaller if r["c_mbs"] > ours["c_mbs"]]
            line += "; of the %d smaller, %s faster than tenvik" % (
                len(smaller), ("%s compress%s" % (", ".join(faster), "es" if len(faster) == 1
                                                  else "")) if faster else "none compresses")
        line += ". tenvik compressed at %.1f MB/s and restored at %.1f MB/s; the others " \
                "restored at %.1f to %.1f MB/s." % (
                    ours["c_mbs"], ours["d_mbs"], min(r["d_mbs"] for r in others),
                    max(r["d_mbs"] for r in others))
        lines.append(line)
    return lines


def markdown_page(results, descriptions, size, versions, machine, chart):
    """The whole comparison page: conditions, chart, table, what it shows, run time."""
    seconds = machine.get("seconds")
    took = ("The measuring run took %s." % minutes(seconds) if seconds is not None else
            "This measurement did not record how long it took.")
    command = machine.get("command", "scripts/compare_compressors.py")
    out = ["# How tenvik compares", "",
           "<!-- Written by scripts/compare_compressors.py --markdown; run it again rather than "
           "edit this page. -->", ""]
    if chart:
        out += ["![Compressed size against compression speed for tenvik, gzip, bzip2, xz and "
                "zstd](%s)" % chart, ""]
    out += ["Each program compressed and restored the same %d files of %d bytes, single "
            "threaded (`-T1` for xz and zstd), reading a file and writing a file, the median "
            "of %s runs; every round trip was checked byte for byte. MB is 10^6 bytes." % (
                len(results), size, machine.get("reps", "?")), "",
            "Measured on %s, on %s, under %s; load average %s at the start and %s at the end. "
            "%s Speeds move by some tens of percent from run to run on a shared machine and "
            "with the processor; sizes move with neither." % (
                machine.get("date", "?"), machine.get("processor", "?"),
                machine.get("system", "?"), machine.get("load_before", "?"),
                machine.get("load_after", "?"), took), "",
            "Made with (Python 3, standard library only; the compressors are Debian's `gzip`, "
            "`bzip2`, `xz-utils` and `zstd`):", "", "```sh", command, "```", "",
            "Redrawn from the saved measurements, which runs nothing:", "", "```sh",
            "scripts/compare_compressors.py --replot docs/compressors.json "
            "--svg docs/compressors.svg --markdown docs/comparison.md", "```", ""]
    table = markdown_table(results, descriptions, size, versions, {}).split("\n\n")[0]
    out += [table, "",
            "Files: %s." % "; ".join("*%s*, %s" % (k, v) for k, v in descriptions.items()),
            "Programs: %s." % ", ".join(versions), "", "What the table shows:", ""]
    out += what_it_shows(results)
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tenvik", default="build/tenvik", help="the tenvik program to measure")
    parser.add_argument("--svg", default=None, help="write the chart here (default: no chart)")
    parser.add_argument("--table", default=None, help="markdown table file (default: stdout)")
    parser.add_argument("--size", type=int, default=16_000_000, help="bytes per file")
    parser.add_argument("--reps", type=int, default=3, help="runs of each, of which the median")
    parser.add_argument("--workdir", default=None,
                        help="where the files are made (created if missing; default: the "
                        "system's temporary directory)")
    parser.add_argument("--json", default=None, help="also write the raw measurements here")
    parser.add_argument("--markdown", default=None,
                        help="also write the whole comparison page here (conditions, chart, "
                        "table, run time)")
    parser.add_argument("--replot", default=None, metavar="JSON",
                        help="draw the chart and table from saved measurements, run nothing")
    args = parser.parse_args()

    if args.replot:
        with open(args.replot) as f:
            saved = json.load(f)
        write_outputs(args, saved["results"], saved["descriptions"], saved["size"],
                      saved["versions"], saved.get("machine", {}))
        return 0

    tenvik = os.path.abspath(args.tenvik)
    if not os.access(tenvik, os.X_OK):
        sys.exit("no tenvik program at %s (build it, or give --tenvik)" % tenvik)
    programs = [("tenvik", [tenvik, "c"], [tenvik, "d"])]
    for name, c, d in COMPRESSORS:
        if shutil.which(c[0]) is None:
            sys.exit("%s is not installed (Debian: gzip bzip2 xz-utils zstd)" % c[0])
        programs.append((name, c, d))
    versions = [tenvik_version()] + [
        version_of(p) for p in ("gzip", "bzip2", "xz", "zstd")]

    if args.workdir:
        os.makedirs(args.workdir, exist_ok=True)
    started = time.monotonic()
    machine = {"processor": processor(), "system": system(), "reps": args.reps,
               "load_before": load_average(),
               "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
               "command": " ".join(["scripts/compare_compressors.py"] + sys.argv[1:])}
    work = tempfile.mkdtemp(prefix="tenvik-compare-", dir=args.workdir)
    results, descriptions = {}, {}
    try:
        for key, make in FILES:
            src = os.path.join(work, key)
            descriptions[key] = make(src, args.size)
            rs = []
            for name, c, d in programs:
                r = measure(name, c, d, src, work, args.reps)
                r["percent"] = 100.0 * r["packed"] / args.size
                r["c_mbs"] = args.size / r["c_time"] / 1e6
                r["d_mbs"] = args.size / r["d_time"] / 1e6
                print("%-8s %-9s %6.1f%%  c %7.1f MB/s  d %7.1f MB/s"
                      % (key, name, r["percent"], r["c_mbs"], r["d_mbs"]), file=sys.stderr)
                rs.append(r)
            results[key] = rs
            os.unlink(src)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    machine["load_after"] = load_average()
    machine["seconds"] = round(time.monotonic() - started, 1)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"size": args.size, "descriptions": descriptions, "versions": versions,
                       "machine": machine, "results": results}, f, indent=1)
            f.write("\n")
    write_outputs(args, results, descriptions, args.size, versions, machine)
    return 0


def write_outputs(args, results, descriptions, size, versions, machine):
    if args.svg:
        with open(args.svg, "w") as f:
            f.write(svg_chart(results, descriptions, size, machine))
    if args.markdown:
        chart = None
        if args.svg:
            chart = os.path.relpath(args.svg, os.path.dirname(os.path.abspath(args.markdown)))
        with open(args.markdown, "w") as f:
            f.write(markdown_page(results, descriptions, size, versions, machine, chart))
    table = markdown_table(results, descriptions, size, versions, machine)
    if args.table:
        with open(args.table, "w") as f:
            f.write(table)
    else:
        sys.stdout.write(table)


if __name__ == "__main__":
    sys.exit(main())
