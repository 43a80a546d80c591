#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The progress line: drawn on a terminal during a long run, gone at the end.

Usage: progress_test.py path/to/tenvik

Runs the built program on an input big enough to last a few seconds:

  * with standard error on a pseudo-terminal (both directions): a progress
    line appears, and what the terminal finally shows is exactly the report
    line, whether standard output is that terminal or a file;
  * with standard error a pipe: standard error stays empty and the process
    never starts a second thread;
  * as a background job of its terminal: no line; in the foreground: a line;
  * interrupted on a terminal: the output is removed and the process dies of
    the signal, as without the meter.
"""
import fcntl
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

TENVIK = os.path.abspath(sys.argv[1])
REPORT = re.compile(rb"^\S+ \(\d+ bytes\) -> \S+ \(\d+ bytes\) in \d+\.\d\d s\.$")
TARGET_SECONDS = 3.0  # long enough for several redraws after the first second
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def screen(raw):
    """What a terminal shows after `raw`: handles \\r, \\n and ESC[K."""
    lines, line, col = [], [], 0
    i = 0
    while i < len(raw):
        if raw.startswith(b"\033[K", i):
            del line[col:]
            i += 3
            continue
        c = raw[i:i + 1]
        i += 1
        if c == b"\r":
            col = 0
        elif c == b"\n":
            lines.append(b"".join(line))
            line, col = [], 0
        else:
            if col < len(line):
                line[col] = c
            else:
                line.append(c)
            col += 1
    lines.append(b"".join(line))
    return [l for l in lines if l.strip()]


def as_session_on_terminal():
    """In the child: a new session whose controlling terminal is the pty on fd 2."""
    os.setsid()
    fcntl.ioctl(2, termios.TIOCSCTTY, 0)


def run_on_terminal(args, stdout_file=None, interrupt_on_progress=False, argv=None):
    """Runs tenvik with stderr (and stdout unless given) on a new pty; with
    interrupt_on_progress, sends it SIGINT once its progress line is up (not
    after a fixed time, which a run on a machine less loaded than when the
    input was sized may outlast)."""
    master, slave = os.openpty()
    out = stdout_file if stdout_file is not None else slave
    proc = subprocess.Popen(argv or [TENVIK] + args, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=slave, close_fds=True,
                            preexec_fn=as_session_on_terminal if argv else None)
    os.close(slave)
    raw = b""
    interrupted = False
    while True:
        if interrupt_on_progress and not interrupted and b"tenvik: " in raw:
            proc.send_signal(signal.SIGINT)
            interrupted = True
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: every slave end is closed
                break
            if not chunk:
                break
            raw += chunk
        elif proc.poll() is not None:
            # Drain what is left, then stop.
            try:
                while select.select([master], [], [], 0.1)[0]:
                    chunk = os.read(master, 4096)
                    if not chunk:
                        break
                    raw += chunk
            except OSError:
                pass
            break
    proc.wait()
    os.close(master)
    return proc.returncode, raw.replace(b"\r\n", b"\n")


def make_input(path):
    """A file that takes TARGET_SECONDS or more to compress on this machine."""
    block = os.urandom(8 << 20)
    size = 64 << 20
    with open(path, "wb") as f:
        for _ in range(size // len(block)):
            f.write(block)
    probe = path + ".probe"
    t = time.monotonic()
    subprocess.run([TENVIK, "c", path, probe], check=True, stdout=subprocess.DEVNULL)
    seconds = time.monotonic() - t
    os.unlink(probe)
    if seconds < TARGET_SECONDS:
        # A faster engine needs a larger file to keep the test meaningful.
        wanted = min(int(size * TARGET_SECONDS / max(seconds, 0.05)), 2048 << 20)
        with open(path, "ab") as f:
            while size < wanted:
                f.write(block)
                size += len(block)
    return size


def thread_counts(args):
    """Runs tenvik with stderr on a pipe; returns (stderr, stdout, max threads seen)."""
    proc = subprocess.Popen([TENVIK] + args, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    most = 0
    while proc.poll() is None:
        try:
            most = max(most, len(os.listdir("/proc/%d/task" % proc.pid)))
        except OSError:
            pass
        time.sleep(0.1)
    out, err = proc.communicate()
    return err, out, most


def main():
    with tempfile.TemporaryDirectory(prefix="tenvik-progress-") as tmp:
        data = os.path.join(tmp, "data")
        packed = os.path.join(tmp, "data.tv")
        restored = os.path.join(tmp, "data.out")
        size = make_input(data)
        print("input: %d bytes" % size, flush=True)

        for mode, src, dst in (("c", data, packed), ("d", packed, restored)):
            status, raw = run_on_terminal([mode, src, dst])
            check(status == 0, "%s: exit status %d" % (mode, status))
            check(re.search(rb"tenvik: \d+% [\d.]+ of [\d.]+ MB, [\d.]+ MB/s, .* left", raw)
                  is not None, "%s: no progress line in %r" % (mode, raw[:300]))
            shown = screen(raw)
            check(len(shown) == 1 and REPORT.match(shown[0]) is not None,
                  "%s: terminal ends with %r" % (mode, shown))
        check(open(data, "rb").read() == open(restored, "rb").read(), "round trip differs")

        # Report on a file, progress on the terminal: the terminal ends up blank.
        with open(os.path.join(tmp, "report"), "w+b") as report:
            status, raw = run_on_terminal(["c", data, packed], stdout_file=report)
            report.seek(0)
            text = report.read()
        check(status == 0, "stdout to file: exit status %d" % status)
        check(b"tenvik: " in raw, "stdout to file: no progress line")
        check(screen(raw) == [], "stdout to file: terminal left with %r" % screen(raw))
        check(REPORT.match(text.rstrip(b"\n")) is not None, "stdout to file: report %r" % text)

        # A background job of the terminal draws nothing over the user's typing;
        # the same job in the foreground does.
        for where, script in (("background", '"$@" & wait $!'), ("foreground", '"$@"')):
            status, raw = run_on_terminal(None, argv=[
                "bash", "-c", "set -m; " + script, "bash", TENVIK, "c", data, packed])
            check(status == 0, "%s job: exit status %d" % (where, status))
            drew = b"tenvik: " in raw
            check(drew == (where == "foreground"), "%s job: progress line %s"
                  % (where, "shown" if drew else "missing"))
            shown = screen(raw)
            check(any(REPORT.match(line) for line in shown), "%s job: %r" % (where, shown))

        # Not a terminal: nothing changes, not even a thread.
        err, out, threads = thread_counts(["c", data, packed])
        check(err == b"", "stderr not a terminal: stderr is %r" % err[:200])
        check(REPORT.match(out.rstrip(b"\n")) is not None, "stderr not a terminal: %r" % out)
        check(threads == 1, "stderr not a terminal: %d threads seen" % threads)

        # An interrupt while the line is up still removes the output.
        os.unlink(packed)
        status, raw = run_on_terminal(["c", data, packed], interrupt_on_progress=True)
        check(status == -signal.SIGINT, "interrupted: status %d" % status)
        check(b"tenvik: " in raw, "interrupted: no progress line before the signal")
        check(not os.path.exists(packed), "interrupted: output left behind")
        check(raw.endswith(b"\r\x1b[K"), "interrupted: the progress line was not erased: %r"
              % raw[-80:])

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all progress checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
