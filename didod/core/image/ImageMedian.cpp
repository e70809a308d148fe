// 3 x 3 median filtering of float images.
#include <algorithm>
#include <utility>

#include "didod/core/base/QuickSort.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/pool/ThreadPool.h"

namespace hv::didod {

namespace {

// The median rule: the middle value, or the mean of the two middle ones; v sorted ascending.
inline float medianOfSorted(float const* v, uint32_t n)
{
    return (n % 2) ? v[n / 2] : (v[n / 2] + v[n / 2 - 1]) * 0.5f;
}

inline void compareExchange(float* v, int a, int b)
{
    if (v[a] > v[b]) std::swap(v[a], v[b]);
}

// Median of the gathered neighbourhood: the fixed network for 9 values, a sort otherwise.
inline float medianOfGathered(float* v, uint32_t n)
{
    if (n == 9) {
        static constexpr int kNet[27][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}, {1, 2}, {4, 5}, {7, 8}, {6, 8},
            {6, 7}, {4, 7}, {4, 6}, {5, 8}, {5, 7}, {5, 6}, {0, 5}, {0, 4}, {1, 6}, {1, 5}, {1, 4}, {2, 7},
            {3, 8}, {3, 7}, {2, 5}, {2, 4}, {3, 6}, {3, 5}, {3, 4}};
        for (auto const& s : kNet) compareExchange(v, s[0], s[1]);
        return v[4];
    }
    if (n == 1) return v[0];
    sortFloats(v, n); // insertion for so few
    return medianOfSorted(v, n);
}

} // namespace

void ImageFloat::median()
{
    uint2 const dims = size();
    if (uint64_t(dims.x) * dims.y == 0 || !data) return; // no pixels: nothing to filter
    ImageFloat result;
    if (!result.tryAllocate(dims)) return; // no room for the result: the image stays as it was
    ImageFloat const& src = *this;
    {
        ThreadRegionPoolT<ThreadRegion> pool;
        pool.run({0, 0}, dims, false, [&src, &result, dims](ThreadRegion& w) {
            uint32_t x = w.x, y = w.y;
            for (uint32_t i = w.begin; i < w.end; ++i) {
                float v[9];
                uint32_t n = 0;
                uint32_t const xa = x > 0 ? x - 1 : x, xb = x + 1 < dims.x ? x + 1 : x;
                uint32_t const ya = y > 0 ? y - 1 : y, yb = y + 1 < dims.y ? y + 1 : y;
                for (uint32_t yy = ya; yy <= yb; ++yy)
                    for (uint32_t xx = xa; xx <= xb; ++xx) v[n++] = src.at(xx, yy);
                result.data[uint64_t(y) * result.width + x] = medianOfGathered(v, n);
                if (++x >= w.x1) {
                    x = w.x0;
                    ++y;
                }
            }
        });
    }
    swap(result);
}

void sortFloats(float* a, uint64_t n)
{
    quickSort(a, n, [](float x, float y) { return x < y; });
}

float ImageFloat::medianAt(uint32_t x, uint32_t y) const
{
    if (x >= width || y >= height || !data) return 0.0f; // outside the image: no neighbourhood
    int32_t const cx0 = std::max(int32_t(x) - 1, 0), cx1 = std::min(int32_t(x) + 1, int32_t(width) - 1);
    int32_t const cy0 = std::max(int32_t(y) - 1, 0), cy1 = std::min(int32_t(y) + 1, int32_t(height) - 1);
    float v[9];
    uint32_t n = 0;
    for (int32_t cx = cx0; cx <= cx1; ++cx)
        for (int32_t cy = cy0; cy <= cy1; ++cy) v[n++] = at(uint32_t(cx), uint32_t(cy));
    sortFloats(v, n);
    return medianOfSorted(v, n);
}

void ImageFloat::replaceWithMedian(uint32_t x, uint32_t y)
{
    if (x >= width || y >= height || !data) return;
    at(x, y) = medianAt(x, y);
}

} // namespace hv::didod
