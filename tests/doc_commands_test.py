#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the commands that the docs tell a reader to type, as they stand.

    doc_commands_test.py --source DIR --work DIR [--jobs N] DOC.md...

Each Markdown file's fenced blocks (and a manual page's EXAMPLES) run in order, in one bash session that
starts at the top of a scratch copy of the source tree, with HOME a scratch
directory of its own (so "$HOME/.local" is a prefix of the test's):

- a ```sh block is commands, each of which must exit with status 0;
- a ```console block is a transcript: each "$ command" line runs, and what
  it prints (standard output and error together) must be the lines that
  follow it, where a line "..." stands for any lines and the seconds of a
  report line ("in 0.00 s.") may be any;
- in a manual page, each .EX block of EXAMPLES is a console block, its roff
  escapes undone;
- a block right after a line "<!-- not run: REASON -->" (in a manual page,
  after a comment line `.\\" not run: REASON`) is not run, and the
  reason is printed: the commands that install into the system, need the
  network or a cross compiler, or run the test suite itself.

So that the commands run as written on a shared machine and inside the
test suite, `cmake` is reached through a wrapper that hides GoogleTest from
a configure (the tests then stay off, as on a machine without it) and turns
a bare `-j` into `-j N`, and `apt-get` and `sudo` through stand-ins that
install nothing and fail: the docs' package installs must find everything
installed already.  Files share the scratch tree and HOME, in the
order given, as one reader working through them would.
"""
import argparse
import glob
import os
import re
import shutil
import stat
import subprocess
import sys

FENCE = re.compile(r"^```(\w*)\s*$")
NOT_RUN = re.compile(r"^<!-- not run: (.+?) -->\s*$")
SECONDS = re.compile(r" in [0-9]+\.[0-9][0-9] s\.$")


def blocks(path):
    """The fenced sh and console blocks of a file: (kind, first line, lines, reason not run)."""
    lines = open(path, encoding="utf-8").read().split("\n")
    found, i, previous = [], 0, ""
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            if lines[i].strip():
                previous = lines[i]
            i += 1
            continue
        kind, start, body = m.group(1), i + 1, []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        if kind in ("sh", "console"):
            skip = NOT_RUN.match(previous)
            found.append((kind, start, body, skip.group(1) if skip else None))
        previous = ""
    return found


ROFF_ESCAPES = [("\\-", "-"), ("\\fI", ""), ("\\fB", ""), ("\\fP", ""), ("\\fR", ""),
                ("\\(dq", '"'), ("\\&", ""), ("\\e", "\\")]


def roff_blocks(path):
    """The transcripts of a manual page's EXAMPLES: each .EX block, as a console block."""
    found, in_examples, body, start, reason = [], False, None, 0, None
    for n, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if line.startswith(".SH "):
            in_examples = line.strip() == ".SH EXAMPLES"
            continue
        if not in_examples:
            continue
        m = re.match(r'^\.\\" not run: (.+)$', line)
        if m:
            reason = m.group(1)
        elif line == ".EX":
            body, start = [], n + 1
        elif line == ".EE" and body is not None:
            found.append(("console", start, body, reason))
            body, reason = None, None
        elif body is not None:
            for escape, text in ROFF_ESCAPES:
                line = line.replace(escape, text)
            body.append(line)
    return found


def joined(lines):
    """Lines with their backslash continuations joined."""
    out, pending = [], ""
    for line in lines:
        if line.endswith("\\"):
            pending += line[:-1]
            continue
        out.append(pending + line)
        pending = ""
    return out


def steps_of(kind, body):
    """(command, expected output lines or None) for each command of a block."""
    if kind == "sh":
        return [(c, None) for c in joined(body) if c.strip() and not c.lstrip().startswith("#")]
    steps = []
    for line in joined(body):
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        elif line.strip():
            raise ValueError("a console block must begin with a '$ ' line: %r" % line)
    return steps


def matches(expected, actual):
    """Whether the printed lines are the expected ones, "..." standing for any lines."""
    if not expected:
        return not actual
    if expected[0] == "...":
        return any(matches(expected[1:], actual[k:]) for k in range(len(actual) + 1))
    if not actual:
        return False
    want, got = expected[0], actual[0]
    if SECONDS.search(want) and SECONDS.search(got):
        want, got = SECONDS.sub("", want), SECONDS.sub("", got)
    return want == got and matches(expected[1:], actual[1:])


def wrapper(directory, jobs):
    real = shutil.which("cmake")
    path = os.path.join(directory, "cmake")
    with open(path, "w") as f:
        f.write("""#!/bin/sh
# The docs' cmake, as a test runs it: GoogleTest hidden from a configure,
# and a bare -j bounded.
configure=no
for arg in "$@"; do
  case $arg in -S|-B|-S*|-B*) configure=yes ;; esac
done
for arg in "$@"; do
  shift
  if [ "$arg" = -j ]; then set -- "$@" -j%d; else set -- "$@" "$arg"; fi
done
if [ $configure = yes ]; then
  exec %s -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON "$@"
fi
exec %s "$@"
""" % (jobs, real, real))
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    # The docs' package installs (scripts/install-debian-packages) do nothing
    # where the packages are installed; where one is not, the test installs
    # nothing into the system, and says what the command would have done.
    for name in ("apt-get", "sudo"):
        path = os.path.join(directory, name)
        with open(path, "w") as f:
            f.write("""#!/bin/sh
echo "the docs' test installs nothing: %s $*" >&2
exit 1
""" % name)
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def run_file(doc, steps, tree, home, shims, work):
    """Runs the steps of one file in one bash session; returns the failures."""
    outputs = os.path.join(work, "out")
    shutil.rmtree(outputs, ignore_errors=True)
    os.makedirs(outputs)
    script = ["cd %s || exit 99" % shq(tree)]
    for n, (where, kind, command, _) in enumerate(steps):
        script.append("{\n%s\n} > %s/%d 2>&1 < /dev/null" % (command, outputs, n))
        script.append("s=$?; echo $s > %s/%d.status" % (outputs, n))
        if kind == "sh":
            script.append("[ $s -eq 0 ] || exit 0")
        script.append("(exit $s)")
    # A reader's PATH holds ~/.local/bin, where the docs install the program
    # (INSTALL.md says how to put it there; Debian's .profile does only for
    # a directory that was there at login).
    env = dict(os.environ, HOME=home, PATH=os.pathsep.join(
        [shims, os.path.join(home, ".local", "bin"), os.environ["PATH"]]))
    for name in ("PKG_CONFIG_PATH", "LD_LIBRARY_PATH", "CMAKE_PREFIX_PATH", "MAKEFLAGS"):
        env.pop(name, None)
    subprocess.run(["bash", "-c", "\n".join(script)], env=env, timeout=1200)
    failures = []
    for n, (where, kind, command, expected) in enumerate(steps):
        status_file = os.path.join(outputs, "%d.status" % n)
        if not os.path.exists(status_file):
            break  # an earlier command failed, and the session stopped there
        status = int(open(status_file).read())
        printed = open(os.path.join(outputs, str(n)), errors="replace").read()
        lines = printed.split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        if kind == "sh" and status != 0:
            failures.append("%s:%d: `%s` exited with %d:\n%s" % (doc, where, command, status,
                                                                 printed))
        elif kind == "console" and not matches(expected, lines):
            failures.append("%s:%d: `%s` printed\n%s\nwhere the doc shows\n%s" % (
                doc, where, command, printed, "\n".join(expected)))
    return failures


def shq(text):
    return "'" + text.replace("'", "'\\''") + "'"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("docs", nargs="+")
    args = parser.parse_args()

    # What the docs' commands call beyond the build's own tools; without one
    # of them the docs cannot be run as written here.
    missing = [tool for tool in ("pkg-config", "cc", "c++", "readelf") if shutil.which(tool) is None]
    try:
        include = subprocess.run(["/usr/bin/python3", "-c", "import sysconfig; "
                                  "print(sysconfig.get_paths()['include'])"],
                                 capture_output=True, text=True).stdout.strip()
    except OSError:
        include = ""
    if not include or not os.path.exists(os.path.join(include, "Python.h")):
        missing.append("the development files of /usr/bin/python3 (Debian: python3-dev)")
    # The pip routes: a venv with pip, and a build backend from Debian's
    # wheels or from the system's own packages.
    wheels = "/usr/share/python-wheels"
    if not (glob.glob(os.path.join(wheels, "setuptools-*.whl"))
            and glob.glob(os.path.join(wheels, "wheel-*.whl"))):
        missing.append("setuptools and wheel as wheels (Debian: python3-setuptools-whl python3-wheel-whl)")
    if subprocess.run(["/usr/bin/python3", "-c", "import ensurepip, setuptools, wheel"],
                      capture_output=True).returncode != 0:
        missing.append("venv, setuptools and wheel for /usr/bin/python3 (Debian: python3-venv "
                       "python3-setuptools python3-wheel)")
    if missing:
        print("SKIPPED: the docs' commands need %s" % ", ".join(missing))
        return 0

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    tree, home, shims = (os.path.join(work, d) for d in ("tenvik", "home", "bin"))
    # The sources as a reader has them: no version control, no build trees.
    shutil.copytree(args.source, tree, symlinks=True, ignore=shutil.ignore_patterns(
        ".git", "build", "build-*", "__pycache__"))
    os.makedirs(home)
    os.makedirs(shims)
    wrapper(shims, args.jobs)

    failures, ran, not_run = [], 0, []
    for doc in args.docs:
        steps = []
        read = roff_blocks if doc.endswith((".1", ".1.in")) else blocks
        for kind, where, body, reason in read(os.path.join(args.source, doc)):
            if reason:
                not_run.append("%s:%d: %s" % (doc, where, reason))
                continue
            for command, expected in steps_of(kind, body):
                steps.append((where, kind, command, expected))
        if not steps:
            continue
        ran += len(steps)
        print("%s: %d commands" % (doc, len(steps)), flush=True)
        failures += run_file(doc, steps, tree, home, shims, work)
    for line in not_run:
        print("not run, as the doc says: " + line)
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    shutil.rmtree(work, ignore_errors=True)
    print("%d commands of %d files ran as the docs give them" % (ran, len(args.docs)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
