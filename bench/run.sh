#!/bin/sh
# The benchmark, in one command, from the source tree's root:
#
#     bench/run.sh
#
# Builds tenvik and the reference coder in Release twice, portable and with
# -march=native, each with the same compiler and flags as its baseline;
# prepares 16 MiB of C headers and 16 MiB of machine code; prints the
# comparison table and then the microbenchmark of the engine alone.
# Everything goes under build-bench/.  Takes about two minutes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-bench
data=$out/data
jobs=${JOBS:-4}
mkdir -p "$data"

build() {  # dir, extra flags
    cmake -S "$root" -B "$1" -DCMAKE_BUILD_TYPE=Release -DTENVIK_TESTS=OFF -DTENVIK_BENCH=ON \
        -DCMAKE_CXX_FLAGS="$2" >/dev/null
    cmake --build "$1" -j "$jobs" >/dev/null
}
build "$out/portable" ""
build "$out/native" "-march=native"

size=16777216
if [ ! -s "$data/text.bin" ]; then
    # Real source text: the system's C headers, in a fixed order.
    find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
        head -c $size >"$data/text.bin" || true
fi
if [ ! -s "$data/code.bin" ]; then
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

grep -m 1 'model name' /proc/cpuinfo | sed 's/.*: /processor: /'
cat "$data/code.source" 2>/dev/null || true
echo
python3 "$root/bench/compare.py" --data "$data" --pairs "${PAIRS:-5}" \
    --build="portable=$out/portable" --build="march-native=$out/native"
echo
TENVIK_BENCH_DATA=$data "$out/portable/bench/tenvik_core_bench" --benchmark_min_time=0.5
