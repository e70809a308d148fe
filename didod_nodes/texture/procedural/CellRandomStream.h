#pragma once
// The random stream of one cell of the cellular procedurals (Voronoi, flakes, scratches): a seed
// from the cell's integer coordinates, hashed twice, then xorshift draws. A cell therefore looks
// the same wherever, however often and on whichever thread it is evaluated. All arithmetic is on
// 32-bit unsigned integers, wrapping.
#include <cmath>
#include <cstdint>

namespace hv::didod_nodes::cells {

// The largest float below 2^-32 (bits 2F7FFFFF): float(h) times it stays below 1 even when
// float(h) rounds up to 2^32.
constexpr float kUnitScale = 2.3283063e-10f;

constexpr uint32_t kPrimeX = 73856093u;
constexpr uint32_t kPrimeY = 19349669u;
constexpr uint32_t kKey3Constant = 83492791u; // 4F9FFB7

// The 32-bit integer hash of the stream's seed.
constexpr uint32_t wangHash(uint32_t k)
{
    k = (k ^ 61u) ^ (k >> 16);
    k *= 9u;
    k ^= k >> 4;
    k *= 668265261u; // 27D4EB2D
    k ^= k >> 15;
    return k;
}

// The key of a 2-D cell and of a 3-D cell; a cell's stream is seeded with key + 1.
constexpr uint32_t cellKey2(uint32_t x, uint32_t y) { return (x * kPrimeX) ^ (y * kPrimeY); }
constexpr uint32_t cellKey3(uint32_t x, uint32_t y, uint32_t z)
{
    return (x * kPrimeX) ^ (y * kPrimeY + z) ^ kKey3Constant;
}

class CellRandomStream {
public:
    explicit constexpr CellRandomStream(uint32_t seed) : m_state(wangHash(wangHash(seed))) { }

    // One xorshift step (13, 17, 5); the new state is the draw.
    constexpr uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }

    // A draw as a unit value in [0, 1), in single precision.
    static float unit(uint32_t h) { return float(h) * kUnitScale; }

private:
    uint32_t m_state;
};

// floor(v) as a cell coordinate: saturated at the 32-bit range, 0 for NaN (a plain conversion of
// a value beyond the range is undefined). Wrapped to unsigned for the keys.
inline uint32_t cellOf(float v)
{
    if (!(v == v)) return 0u;
    if (v <= -2147483648.0f) return 0x80000000u;
    if (v >= 2147483648.0f) return 0x7fffffffu;
    return uint32_t(int32_t(std::floor(v)));
}

} // namespace hv::didod_nodes::cells
