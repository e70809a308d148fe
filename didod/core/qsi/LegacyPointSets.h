#pragma once
// The point sets of the legacy sampler, as the generator in tools/ computes them: the first 4,096
// points of the 2-D Sobol' sequence (a (0, 2)-sequence in base 2), each set digitally shifted by
// two 32-bit seeds drawn from its index, quantised to 64 x 64 cells. A digital shift keeps the net
// property, so every set is a permutation of the cells and every prefix of 4^k points is
// stratified in a 2^k x 2^k grid.
#include <cstdint>

namespace hv::didod {

constexpr uint32_t kLegacyPointSets = 64;
constexpr uint32_t kLegacyPointsPerSet = 4096;

// Point i of the unshifted sequence, 32-bit fixed point per axis.
inline void sobol2d(uint32_t i, uint32_t& x, uint32_t& y)
{
    // Axis 0: the base-2 radical inverse; axis 1: the generator matrix of the polynomial x + 1
    // (direction numbers v_k = v_{k-1} ^ (v_{k-1} >> 1), v_1 = 2^31).
    x = 0;
    y = 0;
    uint32_t v = 1u << 31;
    for (uint32_t bit = 0; i != 0; ++bit, i >>= 1) {
        if (i & 1u) {
            x ^= 1u << (31 - bit);
            y ^= v;
        }
        v ^= v >> 1;
    }
}

// The two seeds of a set: splitmix64 of its index.
inline uint64_t legacyPointSetSeed(uint32_t set)
{
    uint64_t z = uint64_t(set) + 0x9e3779b97f4a7c15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Fills points[2 i], points[2 i + 1] with the cell of point i of the set.
inline void legacyPointSet(uint32_t set, uint16_t* points)
{
    uint64_t const seed = legacyPointSetSeed(set);
    auto const sx = uint32_t(seed), sy = uint32_t(seed >> 32);
    for (uint32_t i = 0; i < kLegacyPointsPerSet; ++i) {
        uint32_t x = 0, y = 0;
        sobol2d(i, x, y);
        points[2 * i] = uint16_t((x ^ sx) >> 26);
        points[2 * i + 1] = uint16_t((y ^ sy) >> 26);
    }
}

} // namespace hv::didod
