// SPDX-License-Identifier: MIT
// Inputs for the tests that compare the coder with the reference: the same
// few kinds everywhere, each drawn from the caller's seeded generator so
// that every run sees the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

namespace sample_data {

// Uniform bytes: incompressible, every cell near one half.
template <class Bytes, class Rng>
Bytes random_bytes(Rng& rng, std::size_t n) {
    Bytes b(n, 0);
    for (auto& c : b) c = static_cast<typename Bytes::value_type>(rng() & 0xFF);
    return b;
}

// A handful of values, very unequal, so that cells run to their ends: the
// larger `p`, the more skewed.
template <class Bytes, class Rng>
Bytes skewed_bytes(Rng& rng, std::size_t n, double p) {
    std::geometric_distribution<int> g(p);
    Bytes b(n, 0);
    for (auto& c : b) c = static_cast<typename Bytes::value_type>(g(rng) & 0xFF);
    return b;
}

}  // namespace sample_data
