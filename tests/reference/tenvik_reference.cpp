// SPDX-License-Identifier: MIT
// The reference coder as a program with tenvik's command line and report,
// and none of its checks: the oracle of the differential tests and the
// baseline of the benchmark.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "reference_coder.hpp"

namespace {

long clock_ms() {
    using namespace std::chrono;
    return static_cast<long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (argv[1][0] != 'c' && argv[1][0] != 'd')) {
        std::printf("To compress:   tenvik c input output\nTo decompress: tenvik d input output\n");
        std::exit(1);
    }
    const long start = clock_ms();
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) {
        std::perror(argv[2]);
        std::exit(1);
    }
    FILE* out = std::fopen(argv[3], "wb");
    if (!out) {
        std::perror(argv[3]);
        std::exit(1);
    }
    if (argv[1][0] == 'c')
        reference::compress_file(in, out);
    else
        reference::decompress_file(in, out);
    const long in_pos = std::ftell(in);
    const long out_pos = std::ftell(out);
    const long end = clock_ms();
    std::printf("%s (%ld bytes) -> %s (%ld bytes) in %1.2f s.\n", argv[2], in_pos, argv[3],
                out_pos, (static_cast<double>(end) - static_cast<double>(start)) / 1000.0);
    return 0;
}
