#!/bin/sh
# SPDX-License-Identifier: MIT
# The benchmark, in one command, from the source tree's root:
#
#     bench/run.sh
#
# Builds tenvik and the C++ reference coder in Release (the portable build,
# as the default build is) and the plain C program bench/plain_coder.c with
# the C compiler at -O2; prepares 16 MiB of C headers and 16 MiB of machine
# code; then, every run pinned to one CPU, measures the engine alone and the
# bare chain of a bit, and the three programs whole process against whole
# process, and prints the tables (compare.py).  Everything goes under
# build-bench/.  bench/README.md says how long it took, and where.
#
# PAIRS=n rounds of the three programs (default 5), REPS=n runs of the
# engine's benchmark program (default 5), CPU=n the CPU to pin to (default
# the last one), JOBS=n the build's parallelism (default 4), CC the C
# compiler.  What it is doing goes to standard error as it goes; the report
# goes to standard output.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-bench
data=$out/data
jobs=${JOBS:-4}
cpu=${CPU:-$(($(nproc) - 1))}
mkdir -p "$data"
say() { echo "bench/run.sh: $*" >&2; }

# The build's own output is kept in a log, shown only if it fails, so that
# the report stays the report.
log=$out/build.log
built() {
    if ! "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        say "failed: $*"
        exit 1
    fi
}
: >"$log"
say "configuring the portable Release build in $out/portable"
built cmake -S "$root" -B "$out/portable" -DCMAKE_BUILD_TYPE=Release -DTENVIK_TESTS=OFF \
    -DTENVIK_BENCH=ON
say "building tenvik, the reference coder and the engine's benchmark ($jobs jobs)"
built cmake --build "$out/portable" -j "$jobs"
# The plain program is built the plain way: the C compiler at -O2, nothing else.
say "building bench/plain_coder.c with ${CC:-cc} -O2"
built "${CC:-cc}" -O2 -o "$out/plain_coder" "$root/bench/plain_coder.c"

size=16777216
if [ ! -s "$data/text.bin" ]; then
    say "preparing 16 MiB of C headers in $data/text.bin"
    # Real source text: the system's C headers, in a fixed order.
    find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
        head -c $size >"$data/text.bin" || true
fi
if [ ! -s "$data/code.bin" ]; then
    say "preparing 16 MiB of machine code in $data/code.bin"
    # Machine code: the code section of the largest shared library.
    lib=$(ls -S /usr/lib/x86_64-linux-gnu/*.so* /usr/lib/*/*.so* 2>/dev/null | head -n 1)
    if command -v objcopy >/dev/null &&
        objcopy -O binary --only-section=.text "$lib" "$data/code.full" 2>/dev/null &&
        [ "$(wc -c <"$data/code.full")" -ge $size ]; then
        head -c $size "$data/code.full" >"$data/code.bin"
    else
        head -c $size "$lib" >"$data/code.bin"
    fi
    rm -f "$data/code.full"
    echo "machine code: $lib" >"$data/code.source"
fi

# What the machine says it is, and when this ran.
field() { grep -m 1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/^[^:]*: *//'; }
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "processor: $(field vendor_id) $(field 'model name'), cpu family $(field 'cpu family')," \
    "model $(field model), stepping $(field stepping); $(grep -c "^processor" /proc/cpuinfo) logical CPUs" \
    "$(grep -q -m 1 '^flags.* hypervisor' /proc/cpuinfo && echo '(a virtual machine)')"
echo "compilers: $("${CXX:-c++}" --version | head -n 1); $("${CC:-cc}" --version | head -n 1)"
echo "every run pinned to CPU $cpu; load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
cat "$data/code.source" 2>/dev/null || true
echo
say "measuring, every run pinned to CPU $cpu: ${PAIRS:-5} rounds of the programs, ${REPS:-5} runs of the engine"
python3 "$root/bench/compare.py" --data "$data" --pairs "${PAIRS:-5}" --repetitions "${REPS:-5}" \
    --cpu "$cpu" --tenvik "$out/portable/tenvik" \
    --reference "$out/portable/bench/tenvik_reference" --plain "$out/plain_coder" \
    --core-bench "$out/portable/bench/tenvik_core_bench"
echo
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
