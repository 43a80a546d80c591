#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Every relative link of the docs leads somewhere.

    doc_links_test.py SOURCE_DIR

Each Markdown file of the source tree (build trees and version control
left out) is read for its links, `[text](target)` and `![text](target)`,
outside code.  A link to a web address is left alone; any other target
must be a file or directory of the tree, and its `#anchor`, if any, a
heading of the Markdown file it names (the file itself when the target is
only an anchor), as the forge that shows the files makes anchors of
headings.
"""
import os
import re
import sys

LINK = re.compile(r"!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(([^()\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^\s*```")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
SKIPPED_DIRS = {".git", "__pycache__"}


def markdown_files(source):
    for top, dirs, files in os.walk(source):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(".md"):
                yield os.path.join(top, name)


def paragraphs(path):
    """(first line number, text) of each paragraph outside fenced and
    indented code, its lines joined (a link may break across them), with
    inline code taken out."""
    in_fence, start, lines = False, 0, []
    for n, line in enumerate(open(path, encoding="utf-8").read().split("\n") + [""], 1):
        if FENCE.match(line):
            in_fence = not in_fence
            line = ""
        elif in_fence or line.startswith("    ") and not line.lstrip().startswith(("-", "|")):
            line = ""
        if line.strip():
            if not lines:
                start = n
            lines.append(line.strip())
        elif lines:
            yield start, re.sub(r"`[^`]*`", "", " ".join(lines))
            lines = []


def slug(heading):
    """The anchor of a heading: lower case, punctuation dropped but for
    hyphens and underscores, spaces made hyphens."""
    text = re.sub(r"`", "", heading).strip().lower()
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path, cache={}):
    if path not in cache:
        found, seen, in_fence = set(), {}, False
        for line in open(path, encoding="utf-8").read().split("\n"):
            if FENCE.match(line):
                in_fence = not in_fence
                continue
            m = None if in_fence else HEADING.match(line)
            if m:
                base = slug(m.group(2))
                count = seen.get(base, 0)
                seen[base] = count + 1
                found.add(base if count == 0 else "%s-%d" % (base, count))
        cache[path] = found
    return cache[path]


def main():
    source = os.path.abspath(sys.argv[1])
    failures, checked = [], 0
    for doc in markdown_files(source):
        where = os.path.relpath(doc, source)
        for n, line in paragraphs(doc):
            for target in LINK.findall(line):
                if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                    continue  # a web address, or mailto:
                checked += 1
                path, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
                if not resolved.startswith(source + os.sep) and resolved != source:
                    failures.append("%s:%d: %s leads out of the source tree" % (where, n, target))
                elif not os.path.exists(resolved):
                    failures.append("%s:%d: %s: no such file" % (where, n, target))
                elif anchor and not resolved.endswith(".md"):
                    failures.append("%s:%d: %s: an anchor in a file that is not Markdown" % (where, n, target))
                elif anchor and anchor not in anchors(resolved):
                    failures.append("%s:%d: %s: %s has no heading for #%s" % (
                        where, n, target, os.path.relpath(resolved, source), anchor))
    for failure in failures:
        print("FAIL: " + failure)
    if failures:
        return 1
    print("%d relative links of the docs lead to their files and headings" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
