#include "didod/core/sampling/Distribution1D.h"

#include <cmath>
#include <cstring>

namespace hv::didod {

float floatBelow(float v)
{
    float m = v;
    if (v > 0) {
        uint32_t bits;
        std::memcpy(&bits, &m, 4);
        while (m >= v && m > 0) {
            --bits;
            std::memcpy(&m, &bits, 4);
        }
    }
    return m;
}

namespace {

template <class T, class W>
void fillTable(Vector<T, true>& cdf, Vector<W, true> const& w, uint64_t size)
{
    uint64_t n = w.size;
    double sum = 0;
    for (uint64_t i = 0; i < n; ++i) sum += double(w[i]);
    cdf.allocate(size);
    if (!cdf.data && size) return;
    if (sum >= 1e-64 && n != 0) {
        double inv = 1.0 / sum, s = 0;
        for (uint64_t i = 0; i < n; ++i) {
            s = std::fma(double(w[i]), inv, s);
            cdf[i] = T(s);
        }
    } else {
        for (uint64_t i = 0; i < n; ++i) cdf[i] = 0;
    }
    for (uint64_t i = n; i < size; ++i) cdf[i] = n ? cdf[n - 1] : T(0);
}

} // namespace

template <>
void BasicDistribution1D<float>::build(Vector<float, true> const& weights)
{
    uint64_t n = weights.size, size = n ? 1 : 0;
    while (size < n) size <<= 1;
    fillTable(cdf, weights, size);
    updateTotal();
}

template <>
void BasicDistribution1D<float>::build(Vector<double, true> const& weights)
{
    uint64_t n = weights.size, g = n / 8;
    uint64_t size = g ? g * ((n - 1 + g) / g) : n;
    fillTable(cdf, weights, size);
    updateTotal();
}

template <>
void BasicDistribution1D<double>::build(Vector<double, true> const& weights)
{
    fillTable(cdf, weights, weights.size);
    updateTotal();
}

template <class T>
void BasicDistribution1D<T>::updateTotal()
{
    float last = cdf.size ? float(cdf[cdf.size - 1]) : 0.0f;
    maxVariate = floatBelow(last);
    invTotal = 1.0 / double(last);
}

template <class T>
double BasicDistribution1D<T>::sample(uint32_t& index, double u) const
{
    index = 0;
    uint64_t size = cdf.size;
    if (size == 0) return 0;
    float c = float(double(maxVariate) * u);
    uint64_t i;
    if (size < 16)
        i = scanAbove(cdf.data, 0, size - 1, double(c));
    else
        i = skipSearch(cdf.data, size, double(c));
    index = uint32_t(i);
    if constexpr (sizeof(T) == 4) {
        float width = i ? cdf[i] - cdf[i - 1] : cdf[0];
        return double(float(size) * width);
    } else {
        double width = i ? cdf[i] - cdf[i - 1] : cdf[0];
        return double(size) * width;
    }
}

template struct BasicDistribution1D<float>;
template struct BasicDistribution1D<double>;

} // namespace hv::didod
