# SPDX-License-Identifier: MIT
# The module tenvik in a few lines: one-shot, a compressed text file, and
# what an input that is not one whole stream gives.  Run it with the
# interpreter that the module was built or installed for.
import tenvik

packed = tenvik.compress(b"tenvik codes every byte, bit by bit")
assert tenvik.decompress(packed) == b"tenvik codes every byte, bit by bit"

with tenvik.open("notes.txt.tv", "wt", encoding="utf-8") as f:  # compressed text
    f.write("first line\nsecond line\n")
with tenvik.open("notes.txt.tv", "rt", encoding="utf-8") as f:
    for line in f:
        print(line, end="")

try:
    tenvik.decompress(packed + b"\0")
except tenvik.StreamError as error:  # cut short or damaged, or bytes after the stream
    print("not one whole stream:", error.end.name)
restored, end = tenvik.decompress_with_end(packed + b"\0")  # salvage: the bytes and the verdict
