#pragma once
// IEEE 754 binary16 numbers: 1 sign bit, 5 exponent bits (bias 15), 10 fraction bits.
//
// Conversion from float rounds to nearest, ties to even; values at or beyond 65520 in magnitude become
// infinities, results below 2^-14 become subnormals or signed zeros, and a NaN stays a quiet NaN with
// the top bits of its payload. Conversion to float is exact.

#include <bit>
#include <cstdint>

#include "didod/core/base/Types.h"

namespace hv::didod {

// The binary16 code nearest to f.
constexpr uint16_t floatToHalfBits(float f)
{
    uint32_t const u = std::bit_cast<uint32_t>(f);
    uint32_t const sign = (u >> 16) & 0x8000u;
    uint32_t const a = u & 0x7fffffffu;
    if (a >= 0x7f800000u) // infinity, or NaN (kept quiet and non-zero)
        return uint16_t(sign | 0x7c00u | (a > 0x7f800000u ? 0x0200u | ((a >> 13) & 0x3ffu) : 0u));
    if (a >= 0x477ff000u) return uint16_t(sign | 0x7c00u); // 65520 and above round to infinity
    if (a >= 0x38800000u) {                                // normal result: rebias and round off 13 bits
        uint32_t const r = a - 0x38000000u;
        uint32_t const half = (r + 0x0fffu + ((r >> 13) & 1u)) >> 13;
        return uint16_t(sign | half); // a carry into the exponent is the correct result
    }
    if (a < 0x33000000u) return uint16_t(sign); // below half the smallest subnormal: zero
    // Subnormal result: value = m * 2^(e - 150) with the implicit bit; the code is value / 2^-24.
    uint32_t const e = a >> 23;
    uint32_t const m = (a & 0x7fffffu) | 0x800000u;
    uint32_t const shift = 126u - e; // 14 .. 24
    uint32_t const q = m >> shift;
    uint32_t const rest = m & ((1u << shift) - 1u);
    uint32_t const halfway = 1u << (shift - 1u);
    uint32_t const up = (rest > halfway || (rest == halfway && (q & 1u))) ? 1u : 0u;
    return uint16_t(sign | (q + up));
}

// The exact float value of a binary16 code.
constexpr float halfBitsToFloat(uint16_t h)
{
    uint32_t const sign = uint32_t(h & 0x8000u) << 16;
    uint32_t const e = (h >> 10) & 0x1fu;
    uint32_t m = h & 0x3ffu;
    if (e == 0x1fu) return std::bit_cast<float>(sign | 0x7f800000u | (m << 13));
    if (e != 0) return std::bit_cast<float>(sign | ((e + 112u) << 23) | (m << 13));
    if (m == 0) return std::bit_cast<float>(sign);
    // Subnormal: normalise the fraction.
    uint32_t exp = 113u;
    while ((m & 0x400u) == 0) {
        m <<= 1;
        --exp;
    }
    return std::bit_cast<float>(sign | (exp << 23) | ((m & 0x3ffu) << 13));
}

struct half {
    uint16_t bits = 0;

    constexpr half() = default;
    constexpr explicit half(float f) : bits(floatToHalfBits(f)) { }
    static constexpr half fromBits(uint16_t b)
    {
        half h;
        h.bits = b;
        return h;
    }
    constexpr operator float() const { return halfBitsToFloat(bits); }
    constexpr bool operator==(half const&) const = default; // compares codes
};

// Three binary16 numbers, red or x first (6 bytes).
struct half3 {
    half x, y, z;

    constexpr half3() = default;
    constexpr half3(half a, half b, half c) : x(a), y(b), z(c) { }
    constexpr explicit half3(float3 v) : x(v.x), y(v.y), z(v.z) { }
    constexpr float3 toFloat3() const { return {float(x), float(y), float(z)}; }
    constexpr bool operator==(half3 const&) const = default;
};

// Four binary16 numbers (8 bytes): the cells of the render-image data.
struct half4 {
    half x, y, z, w;

    constexpr half4() = default;
    constexpr half4(half a, half b, half c, half d) : x(a), y(b), z(c), w(d) { }
    constexpr explicit half4(float4 v) : x(v.x), y(v.y), z(v.z), w(v.w) { }
    constexpr float4 toFloat4() const { return {float(x), float(y), float(z), float(w)}; }
    constexpr bool operator==(half4 const&) const = default;
};

static_assert(sizeof(half) == 2 && sizeof(half3) == 6 && sizeof(half4) == 8);
static_assert(std::is_trivially_copyable_v<half3> && std::is_trivially_copyable_v<half4>);

} // namespace hv::didod
