#!/bin/sh
# SPDX-License-Identifier: MIT
# The Python module against the C library, in one command, from the source
# tree's root:
#
#     bench/python.sh
#
# Builds tenvik in Release with the Python module (needs Python's
# development files; Debian: python3-dev) and the C program
# bench/python_baseline.c on its library, prepares the same 16 MiB of C
# headers as run.sh, and runs bench/python_bench.py pinned to one CPU.
# Everything goes under build-bench/.  Takes about a minute.
#
# ROUNDS=n rounds (default 5), CPU=n the CPU (default the last one),
# JOBS=n the build's parallelism (default 4), PYTHON the interpreter
# (default /usr/bin/python3, the one that Debian's python3-dev serves).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-bench
data=$out/data
jobs=${JOBS:-4}
cpu=${CPU:-$(($(nproc) - 1))}
python=${PYTHON:-/usr/bin/python3}
mkdir -p "$data"

cmake -S "$root" -B "$out/python" -DCMAKE_BUILD_TYPE=Release -DTENVIK_TESTS=OFF \
    -DTENVIK_PYTHON=ON -DPython3_EXECUTABLE="$python" >/dev/null
cmake --build "$out/python" -j "$jobs" >/dev/null
# The C side, on the library as its users link it.
"${CC:-cc}" -O2 -I"$root/include" -o "$out/python_baseline" "$root/bench/python_baseline.c" \
    "$out/python/libtenvik.a" -lstdc++

size=16777216
if [ ! -s "$data/text.bin" ]; then
    # Real source text: the system's C headers, in a fixed order (as run.sh).
    find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
        head -c $size >"$data/text.bin" || true
fi

field() { grep -m 1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/^[^:]*: *//'; }
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "processor: $(field vendor_id) $(field 'model name'), cpu family $(field 'cpu family')," \
    "model $(field model), stepping $(field stepping); $(grep -c '^processor' /proc/cpuinfo) logical CPUs" \
    "$(grep -q -m 1 '^flags.* hypervisor' /proc/cpuinfo && echo '(a virtual machine)')"
echo "compilers: $("${CXX:-c++}" --version | head -n 1); $("${CC:-cc}" --version | head -n 1)"
echo "load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
PYTHONPATH="$out/python/python" "$python" "$root/bench/python_bench.py" \
    --baseline "$out/python_baseline" --data "$data/text.bin" --rounds "${ROUNDS:-5}" --cpu "$cpu"
echo
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
