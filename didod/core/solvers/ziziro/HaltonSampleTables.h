#pragma once
// The scrambled Halton sequence of the path tracer's camera samples: dimension d is the radical
// inverse of a 64-bit sample index in the (d+1)-th prime (2, 3, 5, ..., 1619), every base-b digit
// passed through a fixed random permutation of 0..b-1. Dimension 0 (base 2) and dimension 1 (base 3)
// are unscrambled, which the pixel mapping of the first two dimensions relies on.
//
// Odd-prime digit tables: base b has S = b^m entries, entry i holding i's m lowest digits permuted and
// mirrored (the lowest digit becomes the most significant); an evaluation looks the index up n times
// (m = 5 for base 3, 3 for 5 and 7, 2 for 11 to 19, else 1; n the most with b^(m n) < 2^32).

#include <cstdint>

#include "didod/core/base/Vector.h"

namespace hv::didod {

// Dimensions served by the sequence; dimensions above give 0.
constexpr uint32_t kHaltonDimensions = 256;
// Entries of the concatenated odd-prime digit tables.
constexpr uint32_t kHaltonTableEntries = 193329;
// The bases whose permutations are drawn (1..1619; list 0 is empty).
constexpr uint32_t kHaltonPermutationBases = 1620;
// The fixed seed of the permutations: every preparation on every machine builds the same tables.
constexpr uint64_t kHaltonSeed = 0x9e3779b97f4a7c15ull;

// The permutations of bases 1..1619 in one flat array: list b starts at permutationOffset(b).
using HaltonPermutations = Vector<uint16_t, false>;
constexpr uint64_t permutationOffset(uint32_t b) { return uint64_t(b) * (b - 1) / 2; }
constexpr uint64_t kHaltonPermutationEntries = permutationOffset(kHaltonPermutationBases);

// Per-dimension layout of the digit tables (dimensions 1..255; dimension 0 has no table).
struct HaltonDimension {
    uint32_t base = 2;
    uint32_t digitsPerEntry = 0; // m
    uint32_t entries = 0;        // S = base^m
    uint32_t lookups = 0;        // n
    uint32_t offset = 0;         // first entry in the concatenated tables
    uint64_t period = 0;         // base^(m n): the dimension repeats with this period in the index
    double scale = 0;            // (1 - 2^-23) / period
};
HaltonDimension const& haltonDimension(uint32_t dimension);

// The value of dimension (0..255) for a sequence index, in [0, 1); 0.0 above 255. Reads only tables.
double scrambledRadicalInverse(uint16_t const* tables, uint32_t dimension, uint64_t index);

struct HaltonSampleTables {
    int32_t exponent2 = 0; // smallest e with 2^e >= width; 0 for a width of at most 1
    int32_t exponent3 = 0; // smallest e with 3^e >= height; 0 for a height of at most 1
    uint32_t multiplier2 = 0;
    uint32_t multiplier3 = 0;
    float scale2 = 1.0f;
    float scale3 = 1.0f;
    uint32_t stride = 1; // scale2 * scale3 consecutive indices visit every covered pixel once
    uint16_t digitTables[kHaltonTableEntries] = {};

    // Draws the permutations of bases 1..1619 from seed: a Fisher-Yates shuffle per base from 4 on,
    // in increasing order, over one MT19937-64 generator. False when memory is short.
    static bool drawPermutations(HaltonPermutations& out, uint64_t seed);
    // Draws the permutations and fills all digit tables; false (tables untouched) when memory is short.
    static bool buildTables(uint16_t* tables, uint64_t seed);
    // Fills the odd-prime tables from the permutation lists (only the odd primes' lists are read).
    static void fillTables(uint16_t* tables, HaltonPermutations const& permutations);

    // The tables of the fixed seed, built on the first call and kept for the process (every render
    // uses the same); null when memory is short, and a later call tries again.
    static uint16_t const* fixedSeedTables();

    // The mapping fields for a width x height image, then the tables from the fixed seed. False when
    // memory is short or the image is too large for a 32-bit stride (2^e2 * 3^e3 above 2^32 - 1).
    bool prepare(uint32_t width, uint32_t height);
    // The mapping fields alone; false (fields unchanged) for an image too large for the stride.
    bool setResolution(uint32_t width, uint32_t height);

    // The sequence index of sample s of pixel (x, y): dimension 0 times scale2 lies in [x, x + 1) and
    // dimension 1 times scale3 in [y, y + 1) (up to the 1 - 2^-23 factor, which can put it just below y).
    uint64_t sampleIndex(uint32_t x, uint32_t y, uint64_t s) const;
    // x's exponent2 lowest bits, and y's exponent3 lowest base-3 digits, in reversed order.
    uint32_t reversedColumn(uint32_t x) const;
    uint32_t reversedRow(uint32_t y) const;
};

} // namespace hv::didod
