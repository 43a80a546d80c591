#!/bin/sh
# SPDX-License-Identifier: MIT
# The C library of this tree against an earlier release's, in one run:
#
#     bench/library_ab.sh [REVISION]
#
# Builds the static library of REVISION (default 9900ee0, the source of
# 0.2.0, from which abi/ was made) and of this working tree, both in Release
# with the same compiler, links bench/library_bench.cpp against each of them
# (the one source, on each side's own tenvik.h), and runs the two programs
# alternately with bench/ab.py: the median ns per uncompressed byte of each
# and the median of the pairs' ratios, new / old.  Everything goes under
# build-bench/library-ab/.
#
# PAIRS=n pairs of runs (default 8; 0 for none), CPU=n the CPU to pin to (default the
# last one), JOBS=n the build's parallelism (default 4), FILTER a regular
# expression of the benchmarks to run (default all), CXX the C++ compiler.
# TENVIK_BENCH_DATA, when set, names the directory of run.sh's corpora.
# CALLGRIND=1 then also counts, with valgrind's callgrind, the instructions
# of each side in the main cases (bench/library_calls.c on the text
# corpus), which unlike the times do not move with the machine's load.
# Needs git, CMake, Google Benchmark (Debian: libbenchmark-dev), Python 3
# and taskset (util-linux); a C compiler (CC) and valgrind for CALLGRIND.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
revision=${1:-9900ee0}
out=$root/build-bench/library-ab
jobs=${JOBS:-4}
cpu=${CPU:-$(($(nproc) - 1))}
cxx=${CXX:-c++}
say() { echo "bench/library_ab.sh: $*" >&2; }
log=$out/build.log
mkdir -p "$out"
: >"$log"
built() {
    if ! "$@" >>"$log" 2>&1; then
        cat "$log" >&2
        say "failed: $*"
        exit 1
    fi
}

# One side: the static library of the source in $2, built in $out/$1, and
# the benchmark on it.
side() {
    say "building the library of $3 in $out/$1"
    built cmake -S "$2" -B "$out/$1" -DCMAKE_BUILD_TYPE=Release -DTENVIK_TESTS=OFF \
        -DTENVIK_INSTALL=OFF -DTENVIK_BUILD_STATIC=ON -DTENVIK_BUILD_SHARED=OFF
    built cmake --build "$out/$1" --target tenvik_static -j "$jobs"
    built "$cxx" -std=c++17 -O2 -I"$2/include" "$root/bench/library_bench.cpp" \
        "$out/$1/libtenvik.a" -lbenchmark -lpthread -o "$out/$1/library_bench"
    # (0.2.0's archive still needs the C++ runtime; a later one drops it, as
    # the linker is told to load only what is used.)
    built "${CC:-cc}" -std=c99 -O2 -I"$2/include" "$root/bench/library_calls.c" \
        "$out/$1/libtenvik.a" -Wl,--as-needed -lstdc++ -o "$out/$1/library_calls"
}

rm -rf "$out/old-src"
mkdir -p "$out/old-src"
git -C "$root" archive "$revision" | tar -x -C "$out/old-src"
side old "$out/old-src" "$revision"
side new "$root" "this tree"

field() { grep -m 1 "^$1[[:space:]]*:" /proc/cpuinfo | sed 's/^[^:]*: *//'; }
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "processor: $(field vendor_id) $(field 'model name'), cpu family $(field 'cpu family')," \
    "model $(field model), stepping $(field stepping)"
echo "compiler: $("$cxx" --version | head -n 1)"
echo "old: $revision ($(git -C "$root" log -1 --format=%h "$revision")); new: this tree at $(git -C "$root" log -1 --format=%h)" \
    "$(git -C "$root" diff --quiet HEAD -- src include || echo '(with changes)')"
echo "every run pinned to CPU $cpu; load average before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
if [ "${PAIRS:-8}" -gt 0 ]; then
    say "running ${PAIRS:-8} pairs, pinned to CPU $cpu"
    python3 "$root/bench/ab.py" "$out/old/library_bench" "$out/new/library_bench" \
        --counter ns/byte --filter "${FILTER:-.}" --pairs "${PAIRS:-8}" --cpu "$cpu"
fi
echo "load average after: $(cut -d ' ' -f 1-3 /proc/loadavg)"

[ "${CALLGRIND:-0}" = 1 ] || exit 0
text=${TENVIK_BENCH_DATA:-}/text.bin
if [ ! -s "$text" ]; then
    text=$out/text.bin
    find /usr/include -name '*.h' -type f | LC_ALL=C sort | xargs cat 2>/dev/null |
        head -c 1048576 >"$text" || true
fi
# Instructions of one run of a case: the count of two runs less that of one.
count() {
    for reps in 1 2; do
        valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" "$reps" 2>&1 <"$text" |
            sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
    done | { read -r one; read -r two; echo $((two - one)); }
}
say "counting instructions with callgrind"
echo
echo "| case | bytes | old instructions | new instructions | new/old |"
echo "|---|---|---|---|---|"
for c in "encode 65536 1" "decode 65536 1" "decode-room-1 65536 1" "encode 65536 16" \
    "decode 65536 16" "compress 65536 16" "decompress 65536 16" "compress 65536 256" \
    "decompress 65536 256" "compress 1048576 1048576" "decompress 1048576 1048576"; do
    set -- $c
    old=$(count "$out/old/library_calls" "$1" "$2" "$3")
    new=$(count "$out/new/library_calls" "$1" "$2" "$3")
    echo "| $1, pieces of $3 | $2 | $old | $new | $(python3 -c "print(f'{$new / $old:.3f}')") |"
done
