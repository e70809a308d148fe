// Ranking pixels by value: a hybrid quicksort of flat pixel indices, largest key first.
#include <utility>

#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

void quickSortIndicesDescending(unsigned int* p, float const* values, uint64_t n)
{
    while (n > 32) {
        std::swap(p[n / 2], p[0]);
        float const v = values[p[0]];
        uint64_t i = 1, j = n - 1;
        for (;;) {
            while (j > 0 && values[p[j]] < v) --j; // stops at the pivot at the latest
            while (i < j && values[p[i]] > v) ++i; // never leaves the part
            if (i >= j) break;
            std::swap(p[i], p[j]);
            ++i;
            --j;
        }
        unsigned int const pivot = p[0];
        p[0] = p[j];
        p[j] = pivot;
        uint64_t const left = j, right = n - j - 1;
        if (left < right) {
            quickSortIndicesDescending(p, values, left);
            p += j + 1;
            n = right;
        } else {
            quickSortIndicesDescending(p + j + 1, values, right);
            n = left;
        }
    }
    for (uint64_t k = 1; k < n; ++k) {
        unsigned int const e = p[k];
        float const key = values[e];
        uint64_t m = k;
        while (m > 0 && values[p[m - 1]] < key) {
            p[m] = p[m - 1];
            --m;
        }
        p[m] = e;
    }
}

void ImageFloat::sortIndicesDescending(Vector<unsigned int, true>& indices) const
{
    for (uint64_t k = 0; k < indices.size; ++k) indices[k] = unsigned(k);
    uint64_t const n = std::min<uint64_t>(uint32_t(width * height), indices.size);
    if (data) quickSortIndicesDescending(indices.data, data, n);
}

} // namespace hv::didod
