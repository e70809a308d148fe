// Ranking pixels by value: a hybrid quicksort of flat pixel indices, largest key first.
#include <utility>

#include "didod/core/base/QuickSort.h"
#include "didod/core/image/ImageFloat.h"

namespace hv::didod {

void quickSortIndicesDescending(unsigned int* p, float const* values, uint64_t n)
{
    quickSort(p, n, [values](unsigned int a, unsigned int b) { return values[a] > values[b]; });
}

void ImageFloat::sortIndicesDescending(Vector<unsigned int, true>& indices) const
{
    for (uint64_t k = 0; k < indices.size; ++k) indices[k] = unsigned(k);
    uint64_t const n = std::min<uint64_t>(uint32_t(width * height), indices.size);
    if (data) quickSortIndicesDescending(indices.data, data, n);
}

} // namespace hv::didod
