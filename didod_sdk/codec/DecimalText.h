#pragma once
// Plain decimal numbers read in place, correctly rounded: one exact operation where digits and
// power of ten are exact doubles, else the nearest float or double from one 128-bit product with
// a power of five (round to nearest, ties to even).
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

namespace hv::didod_sdk::impl {

// Adds the decimal digits from p on to w (w * 10 + digit for each) while n, counting them,
// stays at most 20 (past 19 w is of no use). Answers the byte after the digits read. The bound is
// one pointer, so each digit costs one compare beside its own test.
inline const unsigned char* addDigits(const unsigned char* p, const unsigned char* end, uint64_t& w, int& n)
{
    const unsigned char* const limit = end - p > 20 - n ? p + (20 - n) : end;
    const unsigned char* q = p;
    for (; q < limit && static_cast<unsigned>(*q - '0') < 10u; ++q)
        w = w * 10 + static_cast<uint64_t>(*q - '0');
    n += static_cast<int>(q - p);
    return q;
}

// The value of the k (0 to 8) decimal digits at p, whose eight bytes must be readable: one
// multiply-and-add per halving of the digit groups instead of one step a digit.
inline uint64_t eightDigitsValue(const unsigned char* p, unsigned k)
{
    uint64_t chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    // Bytes past the digits may borrow from those above them only, which are shifted out: the k
    // digits end in the top bytes, the first of them the lowest, zeros below.
    chunk -= 0x3030303030303030ull;
    const unsigned shift = 4 * (8 - k);
    chunk = (chunk << shift) << shift;
    chunk = chunk * 10 + (chunk >> 8);
    chunk = (((chunk & 0x000000FF000000FFull) * (100 + (1000000ull << 32)))
                + (((chunk >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))))
        >> 32;
    return static_cast<uint32_t>(chunk);
}

// Of the 16 bytes at p, bit i set when p[i] is a decimal digit, and in points when it is a point.
inline unsigned decimalBytes16(const unsigned char* p, unsigned& points)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned v - '0' below 10, as a signed compare of values moved by 0x80.
    const __m128i moved = _mm_xor_si128(_mm_sub_epi8(v, _mm_set1_epi8('0')), _mm_set1_epi8(-128));
    points = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(moved, _mm_set1_epi8(-128 + 10))));
}

// The nearest float or double to w * 10^q (0 < w < 10^19), ties to even, when it is a normal
// finite number and one 128-bit product with a power of five decides the rounding; false
// otherwise (an exact parser must then answer).
bool nearestReal(uint64_t w, int q, bool negative, float& out);
bool nearestReal(uint64_t w, int q, bool negative, double& out);

// The T of d, the magnitude of a decimal as one operation on exact digits and an exact power of
// ten gives it (its one rounding is the text's), negated when negative; false for a float when d
// lies halfway between two floats, from which a float might round otherwise than the text.
template <class T>
[[gnu::always_inline]] inline bool roundedReal(double d, bool negative, T& out)
{
    if (negative) d = -d;
    if constexpr (std::is_same_v<T, float>) {
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        if ((bits & 0x1FFFFFFFull) == 0x10000000ull) return false;
    }
    out = static_cast<T>(d);
    return true;
}

// A plain decimal (a minus, digits with at most one point, at most 19 digits in all, an exponent
// of at most four digits) that ends at end or at a byte with sep[byte] set, when its nearest T is
// zero from zero digits or a normal number. stop is set past it. Other texts are left to an exact
// parser, which gives the same value for every text read here. Inlined into the component loops:
// the call would cost more than the parse of a short decimal.
template <class T>
[[gnu::always_inline]] inline bool readPlainDecimal(const unsigned char* p, const unsigned char* end,
    const unsigned char* sep, T& out, const unsigned char*& stop)
{
    static constexpr double kPow10[23] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
        1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto digit = [](unsigned char c) { return static_cast<unsigned>(c - '0') < 10u; };
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint64_t w = 0;
    int n = 0, e10 = 0;
    p = addDigits(p, end, w, n);
    if (p < end && *p == '.') {
        const int whole = n;
        p = addDigits(p + 1, end, w, n);
        e10 = whole - n;
    }
    if (n == 0 || n > 19) return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        const unsigned char* first = p;
        int x = 0;
        for (; p < end && digit(*p) && p - first < 4; ++p) x = x * 10 + (*p - '0');
        if (p == first || (p < end && digit(*p))) return false;
        e10 += down ? -x : x;
    }
    if (!(p == end || sep[*p])) return false;
    if (w <= (uint64_t(1) << 53) && e10 >= -22 && e10 <= 22) {
        // Digits and power exact: the one rounding of the operation is the text's. A float from a
        // double halfway between two floats might round otherwise than the text.
        const double d = static_cast<double>(w);
        if (!roundedReal(e10 < 0 ? d / kPow10[-e10] : d * kPow10[e10], negative, out)) return false;
    } else if (w == 0) {
        out = negative ? -T(0) : T(0);
    } else if (!nearestReal(w, e10, negative, out)) {
        return false;
    }
    stop = p;
    return true;
}

// readPlainDecimal for the decimals of at most eight digits before and eight after their point
// (the writer's floats), with 18 bytes readable at p: the bytes of the number are told apart 16
// at once and its digits converted eight at once, without a branch for each digit. guess is the
// length of the number before, which numbers of a list mostly share: when this one has it too,
// stop moves by the guess, so that the read of the next number need not wait for this one's bytes
// (the branch is predicted). False for any other text (readPlainDecimal then answers).
template <class T>
[[gnu::always_inline]] inline bool readShortDecimal(
    const unsigned char* p, const unsigned char* sep, T& out, const unsigned char*& stop, unsigned& guess)
{
    static constexpr uint64_t kPow10[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    static constexpr double kPow10d[9] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
        asm volatile("" : "+r"(p));
    }
    unsigned points;
    const unsigned digits = decimalBytes16(p, points);
    const unsigned length = static_cast<unsigned>(__builtin_ctz(~(digits | points)));
    const unsigned point = points & ((1u << length) - 1);
    unsigned whole = length, fraction = 0;
    if (point) {
        if (point & (point - 1)) return false;
        whole = static_cast<unsigned>(__builtin_ctz(point));
        fraction = length - whole - 1;
    }
    if (whole > 8 || fraction > 8 || whole + fraction == 0 || !sep[p[length]]) return false;
    const uint64_t w
        = eightDigitsValue(p, whole) * kPow10[fraction] + eightDigitsValue(p + whole + 1, fraction);
    // Below 2^53 with a power of at most 10^8: exact operands, one rounding (as readPlainDecimal).
    if (!roundedReal(static_cast<double>(w) / kPow10d[fraction], negative, out)) return false;
    unsigned step = length;
    if (length == guess) {
        // Opaque: the compiler would otherwise take the equal length.
        step = guess;
        asm volatile("" : "+r"(step));
    } else {
        guess = length;
    }
    stop = p + step;
    return true;
}

} // namespace hv::didod_sdk::impl
