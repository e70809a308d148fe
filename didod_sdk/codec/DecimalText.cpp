#include "didod_sdk/codec/DecimalText.h"

#include <array>
#include <cstring>

namespace hv::didod_sdk::impl {
namespace {

constexpr int kFirstPowerOfFive = -342, kPowersOfFive = 308 - kFirstPowerOfFive + 1;

// A non-negative integer in 32-bit limbs, the lowest first.
struct BigInt {
    static constexpr int kLimbs = 56; // 1792 bits: 2^1718 / 5^342 and less
    uint32_t limb[kLimbs] = {};

    constexpr int bits() const
    {
        for (int i = kLimbs - 1; i >= 0; --i)
            if (limb[i])
                for (int b = 31; b >= 0; --b)
                    if (limb[i] >> b & 1) return 32 * i + b + 1;
        return 0;
    }
    constexpr bool bit(int i) const { return i >= 0 && i < 32 * kLimbs && (limb[i / 32] >> (i % 32) & 1); }
    // The 128 bits from bit `from` up, as two words.
    constexpr void take128(int from, uint64_t& high, uint64_t& low) const
    {
        high = low = 0;
        for (int i = 127; i >= 0; --i) {
            const uint64_t b = bit(from + i) ? 1 : 0;
            if (i >= 64)
                high |= b << (i - 64);
            else
                low |= b << i;
        }
    }
    constexpr void multiply(uint32_t m)
    {
        uint64_t carry = 0;
        for (uint32_t& l : limb) {
            const uint64_t t = uint64_t(l) * m + carry;
            l = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
    }
    constexpr void divide(uint32_t d)
    {
        uint64_t rest = 0;
        for (int i = kLimbs - 1; i >= 0; --i) {
            const uint64_t t = (rest << 32) | limb[i];
            limb[i] = static_cast<uint32_t>(t / d);
            rest = t % d;
        }
    }
};

// Adds one to the 128-bit (high, low).
constexpr void increment(uint64_t& high, uint64_t& low)
{
    if (++low == 0) ++high;
}

constexpr std::array<uint64_t, 2 * kPowersOfFive> powersOfFive()
{
    std::array<uint64_t, 2 * kPowersOfFive> table {};
    // Negative powers: with z the bit length of 5^k and b = z + 127 (k <= 27) or 2z + 128, the
    // integer after floor(2^b / 5^k), cut to its top 128 bits (floor(2^B / 5^k) for a large B is
    // the quotient of repeated divisions by five; floor(2^b / 5^k) is it shifted down).
    constexpr int kTop = 1760;
    BigInt five, quotient;
    five.limb[0] = 1;
    quotient.limb[kTop / 32] = 1u << (kTop % 32);
    for (int k = 1; k <= -kFirstPowerOfFive; ++k) {
        five.multiply(5);
        quotient.divide(5);
        const int z = five.bits();
        const int b = k <= 27 ? z + 127 : 2 * z + 128;
        const int shift = kTop - b; // floor(2^b / 5^k) is quotient >> shift
        const int length = quotient.bits() - shift;
        uint64_t high = 0, low = 0;
        if (length <= 128) {
            quotient.take128(shift, high, low);
            increment(high, low);
        } else {
            // (floor + 1) >> cut: the cut bits of floor are all ones only if adding one carries
            // into the kept bits.
            const int cut = length - 128;
            bool ones = true;
            for (int i = 0; i < cut; ++i) ones = ones && quotient.bit(shift + i);
            quotient.take128(shift + cut, high, low);
            if (ones) increment(high, low);
        }
        // A carry out of the top bit makes 2^128: one bit more is cut.
        if (high == 0 && low == 0) high = 1ull << 63;
        const int at = 2 * (-k - kFirstPowerOfFive);
        table[at] = high;
        table[at + 1] = low;
    }
    // Non-negative powers: the top 128 bits of 5^q.
    BigInt power;
    power.limb[0] = 1;
    for (int q = 0; q <= 308; ++q) {
        if (q) power.multiply(5);
        const int z = power.bits();
        uint64_t high = 0, low = 0;
        power.take128(z - 128, high, low);
        const int at = 2 * (q - kFirstPowerOfFive);
        table[at] = high;
        table[at + 1] = low;
    }
    return table;
}

// 5^q for q in [kFirstPowerOfFive, 308] in 128 bits, the high word first, the top bit set:
// truncated for q >= 0, the next integer above 2^b / 5^-q for q < 0.
constexpr std::array<uint64_t, 2 * kPowersOfFive> kPowersOfFive128 = powersOfFive();

template <class T>
struct RealBits;
template <>
struct RealBits<float> {
    using Bits = uint32_t;
    static constexpr int kMantissa = 23, kMinExponent = -127, kInfinite = 0xFF;
    static constexpr int kFirstPower = -65, kLastPower = 38, kFirstTie = -17, kLastTie = 10;
};
template <>
struct RealBits<double> {
    using Bits = uint64_t;
    static constexpr int kMantissa = 52, kMinExponent = -1023, kInfinite = 0x7FF;
    static constexpr int kFirstPower = -342, kLastPower = 308, kFirstTie = -4, kLastTie = 23;
};

template <class T>
bool nearestRealOf(uint64_t w, int q, bool negative, T& out)
{
    using B = RealBits<T>;
    if (q < B::kFirstPower || q > B::kLastPower) return false;
    const int zeros = __builtin_clzll(w);
    w <<= zeros;
    // The product of w with the power's high word; its low word is added when the bits kept for
    // the rounding might carry.
    const uint64_t* five = kPowersOfFive128.data() + 2 * (q - kFirstPowerOfFive);
    unsigned __int128 product = static_cast<unsigned __int128>(w) * five[0];
    uint64_t high = static_cast<uint64_t>(product >> 64), low = static_cast<uint64_t>(product);
    constexpr uint64_t kLowBits = ~0ull >> (B::kMantissa + 3);
    if ((high & kLowBits) == kLowBits) {
        const uint64_t next = static_cast<uint64_t>((static_cast<unsigned __int128>(w) * five[1]) >> 64);
        low += next;
        high += low < next;
        // Still undecided outside the exponents where the power is exact enough.
        if (low == ~0ull && (q < -27 || q > 55)) return false;
    }
    const int top = static_cast<int>(high >> 63);
    const int shift = top + 64 - B::kMantissa - 3;
    uint64_t mantissa = high >> shift;
    // floor(q * log2(10)) + 63 is the exponent of 10^q's top bit in the 128-bit power.
    int power2 = (((152170 + 65536) * q) >> 16) + 63 + top - zeros - B::kMinExponent;
    if (power2 <= 0) return false; // below the normal numbers
    // An exact tie rounds to even: the product has no bits below those kept.
    if (low <= 1 && q >= B::kFirstTie && q <= B::kLastTie && (mantissa & 3) == 1
        && (mantissa << shift) == high)
        mantissa &= ~uint64_t(1);
    mantissa += mantissa & 1;
    mantissa >>= 1;
    if (mantissa >= (uint64_t(2) << B::kMantissa)) {
        mantissa = uint64_t(1) << B::kMantissa;
        ++power2;
    }
    if (power2 >= B::kInfinite) return false;
    mantissa &= ~(uint64_t(1) << B::kMantissa);
    const auto bits = static_cast<typename B::Bits>(
        mantissa | (uint64_t(power2) << B::kMantissa) | (uint64_t(negative) << (sizeof(T) * 8 - 1)));
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

} // namespace

bool nearestReal(uint64_t w, int q, bool negative, float& out) { return nearestRealOf(w, q, negative, out); }
bool nearestReal(uint64_t w, int q, bool negative, double& out) { return nearestRealOf(w, q, negative, out); }

} // namespace hv::didod_sdk::impl
