#!/bin/sh
# SPDX-License-Identifier: MIT
# What putting each output on the disk costs a run, from the source tree's
# root:
#
#     bench/sync_cost.sh
#
# Builds tenvik in Release under build-bench/sync, then times, on the disk
# that holds that directory, the program as it is (which syncs the output
# and its directory before it exits) against the same program under
# eatmydata (which turns every sync into nothing), alternating the two:
#
#   * SMALL=n runs (default 200) each compressing a 4 KiB file over the
#     output of the last round, the usual case of a replaced file;
#   * LARGE_RUNS=n runs (default 3) compressing one LARGE_MIB MiB file
#     (default 64) over its old output.
#
# It prints milliseconds per run for each, and the processor it ran on.
# The disk's own cache and the file system decide the figures; run it where
# the files will live.  TENVIK=path times another build of the program.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build-bench/sync
small=${SMALL:-200}
large_runs=${LARGE_RUNS:-3}
large_mib=${LARGE_MIB:-64}
say() { echo "bench/sync_cost.sh: $*" >&2; }
command -v eatmydata >/dev/null || { say "eatmydata is not installed (Debian: eatmydata)"; exit 1; }
mkdir -p "$out/files"
if [ -z "${TENVIK:-}" ]; then
    say "building tenvik in Release in $out/build"
    cmake -S "$root" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DTENVIK_TESTS=OFF \
        -DTENVIK_PYTHON=OFF >"$out/build.log" 2>&1 || { cat "$out/build.log" >&2; exit 1; }
    cmake --build "$out/build" -j"${JOBS:-4}" --target tenvik >>"$out/build.log" 2>&1 ||
        { cat "$out/build.log" >&2; exit 1; }
    TENVIK=$out/build/tenvik
fi
cd "$out/files"
say "preparing $small small files and one of $large_mib MiB"
i=0
while [ "$i" -lt "$small" ]; do
    head -c 4096 /dev/urandom | od -An -tx1 | head -c 4096 >"s$i"
    i=$((i + 1))
done
head -c $((large_mib << 20)) /dev/urandom | od -An -tx1 | head -c $((large_mib << 20)) >large
now_ns() { date +%s%N; }

# Milliseconds per run of `$@ tenvik c FILE FILE.tv` over the small files.
small_round() {
    start=$(now_ns)
    i=0
    while [ "$i" -lt "$small" ]; do
        "$@" "$TENVIK" c "s$i" "s$i.tv" >/dev/null
        i=$((i + 1))
    done
    echo "$start $(now_ns) $small" | awk '{ printf "%.2f", ($2 - $1) / 1e6 / $3 }'
}

large_round() {
    start=$(now_ns)
    i=0
    while [ "$i" -lt "$large_runs" ]; do
        "$@" "$TENVIK" c large large.tv >/dev/null
        i=$((i + 1))
    done
    echo "$start $(now_ns) $large_runs" | awk '{ printf "%.1f", ($2 - $1) / 1e6 / $3 }'
}

# A first round of each makes the outputs that later rounds replace.
small_round env >/dev/null
large_round env >/dev/null
sync
synced_small=$(small_round env)
unsynced_small=$(small_round eatmydata)
synced_small2=$(small_round env)
unsynced_small2=$(small_round eatmydata)
synced_large=$(large_round env)
unsynced_large=$(large_round eatmydata)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
fs_type=$(stat -f -c %T .)
echo "processor: $cpu"
echo "file system: $fs_type ($out/files), $(date -u +%Y-%m-%d)"
echo "                                      synced      under eatmydata"
printf "4 KiB file, ms per run (2 rounds)   %6s %6s   %6s %6s\n" \
    "$synced_small" "$synced_small2" "$unsynced_small" "$unsynced_small2"
printf "%d MiB file, ms per run              %8s          %8s\n" \
    "$large_mib" "$synced_large" "$unsynced_large"
