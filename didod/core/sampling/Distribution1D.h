#pragma once
// Piecewise-constant sampling distributions over cumulative tables. A draw takes one uniform
// variate in [0, 1) from the caller and returns the selected index through an out-argument and its
// density (table size times the probability of the index) as the result.
//
// Distribution1D (float entries) and Distribution1DDouble (double entries): the float table built
// from float weights is padded to a power of two with copies of its last entry, so the 8-ary skip
// search never leaves the table.

#include <cstdint>

#include "didod/core/base/Vector.h"

namespace hv::didod {

template <class T>
struct BasicDistribution1D {
    Vector<T, true> cdf;
    double invTotal = 0;
    float maxVariate = 0;

    // Float table from float weights: size is the next power of two.
    void build(Vector<float, true> const& weights);
    // Float table from double weights: size n rounded up to a multiple of n / 8 (n itself below 8);
    // double table: n entries.
    void build(Vector<double, true> const& weights);
    void updateTotal();
    // u in [0, 1); a table without a positive last entry gives density 0.
    double sample(uint32_t& index, double u) const;
};

using Distribution1D = BasicDistribution1D<float>;
using Distribution1DDouble = BasicDistribution1D<double>;

// The largest float strictly below v (v itself when it is not positive).
float floatBelow(float v);

// First index i in [first, last] with |table[i]| > x, stepping from first; stops at last.
template <class T>
inline uint64_t scanAbove(T const* table, uint64_t first, uint64_t last, double x)
{
    uint64_t i = first;
    while (i < last && !(double(table[i] < 0 ? -table[i] : table[i]) > x)) ++i;
    return i;
}

// Skip search of Distribution1D over |table| (strides size / 8, size / 64, ...), then a linear scan.
template <class T>
inline uint64_t skipSearch(T const* table, uint64_t size, double x)
{
    uint64_t i = 0;
    if (size >= 16) {
        uint64_t s = (size & 0xffffffffu) / 8;
        do {
            while (i + s - 1 < size
                && !(double(table[i + s - 1] < 0 ? -table[i + s - 1] : table[i + s - 1]) > x))
                i += s;
            s /= 8;
        } while (s > 1);
    }
    return scanAbove(table, i, size - 1, x);
}

} // namespace hv::didod
