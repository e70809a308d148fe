#pragma once
// Plain decimal numbers read in place, correctly rounded: one exact operation where digits and
// power of ten are exact doubles, else the nearest float or double from one 128-bit product with
// a power of five (round to nearest, ties to even).
#include <cstdint>
#include <cstring>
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

// The nearest float or double to w * 10^q (0 < w < 10^19), ties to even, when it is a normal
// finite number and one 128-bit product with a power of five decides the rounding; false
// otherwise (an exact parser must then answer).
bool nearestReal(uint64_t w, int q, bool negative, float& out);
bool nearestReal(uint64_t w, int q, bool negative, double& out);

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
        double d = static_cast<double>(w);
        d = e10 < 0 ? d / kPow10[-e10] : d * kPow10[e10];
        if (negative) d = -d;
        if constexpr (std::is_same_v<T, float>) {
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            if ((bits & 0x1FFFFFFFull) == 0x10000000ull) return false;
        }
        out = static_cast<T>(d);
    } else if (w == 0) {
        out = negative ? -T(0) : T(0);
    } else if (!nearestReal(w, e10, negative, out)) {
        return false;
    }
    stop = p;
    return true;
}

} // namespace hv::didod_sdk::impl
