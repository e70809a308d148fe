#include "didod/core/sampling/CdfTable.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace hv::didod {

namespace {

// Descends 8-entry blocks level by level: level(l) points at the first entry of level l, whose
// entries are compared by absolute value. Returns the cell index below the last level.
template <class Level>
inline uint64_t descend(uint32_t levels, Level level, float x)
{
    uint64_t block = 0;
    for (uint32_t l = 0; l < levels; ++l) {
        float const* e = level(l) + 8 * block;
        uint32_t j = 0;
        while (j < 7 && !(x < std::fabs(e[j]))) ++j;
        block = 8 * block + j;
    }
    return block;
}

inline float nextFloatUp(float d)
{
    if (d == 0 && std::signbit(d)) return std::numeric_limits<float>::denorm_min();
    uint32_t bits;
    std::memcpy(&bits, &d, 4);
    bits = d >= 0 ? bits + 1 : bits - 1;
    std::memcpy(&d, &bits, 4);
    return d;
}

// log8 of a power of 8 of at least 8, else 0.
uint32_t levelsOf(uint64_t n)
{
    uint32_t l = 0;
    uint64_t s = 1;
    while (s < n) {
        s *= 8;
        ++l;
    }
    return (s == n && l > 0) ? l : 0;
}

} // namespace

void CdfTable::build(Vector<double, true> const& weights)
{
    if (weights.size != kCells) {
        cdf.release();
        searchIndex.release();
        total = 0;
        pdfScale = 0;
        return;
    }
    cdf.allocate(kCells);
    searchIndex.allocate(kIndexSize);
    if (!cdf.data || !searchIndex.data) {
        cdf.release();
        searchIndex.release();
        total = pdfScale = 0;
        return;
    }
    float d = 0;
    for (uint32_t i = 0; i < kCells; ++i) {
        float w = float(weights[i]);
        if (!(w == 0) && !std::isnan(w)) {
            float s = d + w;
            d = (s != d) ? s : nextFloatUp(d);
        }
        cdf[i] = d;
    }
    uint64_t offset = 0;
    for (uint64_t g = 8; g < kCells; g *= 8) {
        uint64_t stride = kCells / g;
        for (uint64_t k = 0; k < g; ++k) searchIndex[offset + k] = cdf[(k + 1) * stride - 1];
        offset += g;
    }
    total = d;
    pdfScale = float(kCells) / d;
}

float CdfTable::sample(uint32_t& index, float u) const
{
    index = 0;
    if (cdf.size != kCells || searchIndex.size != kIndexSize || !(total > 0)) return 0;
    float x = u * total;
    static constexpr uint32_t kOffsets[7] = {0, 8, 72, 584, 4680, 37448, 0};
    uint64_t i = descend(
        7, [&](uint32_t l) { return l < 6 ? searchIndex.data + kOffsets[l] : cdf.data; }, x);
    index = uint32_t(i);
    float width = i ? cdf[i] - cdf[i - 1] : cdf[0];
    return width * pdfScale;
}

void IndexedPeakDistribution::assign(PeakDistribution1D const& s)
{
    uint64_t n = s.cdf.size;
    uint32_t levels = levelsOf(n);
    peakCount = 0;
    peakShare = 0;
    countingTable = s.countingTable;
    if (levels == 0) {
        cdf.release();
        updateTotal();
        return;
    }
    uint64_t size = 0;
    for (uint64_t g = 8; g <= n; g *= 8) size += g;
    cdf.allocate(size);
    if (!cdf.data) return;
    uint64_t offset = 0;
    for (uint64_t g = 8; g <= n; g *= 8) {
        uint64_t stride = n / g;
        for (uint64_t k = 0; k < g; ++k) cdf[offset + k] = s.cdf[(k + 1) * stride - 1];
        offset += g;
    }
    std::memcpy(peakWeights, s.peakWeights, sizeof peakWeights);
    std::memcpy(peakCdf, s.peakCdf, sizeof peakCdf);
    std::memcpy(peakIndices, s.peakIndices, sizeof peakIndices);
    peakShare = s.peakShare;
    invTotal = s.invTotal;
    maxVariate = s.maxVariate;
    peakCount = s.peakCount;
}

uint64_t IndexedPeakDistribution::tableSize() const { return cdf.size ? (7 * cdf.size + 8) / 8 : 0; }

double IndexedPeakDistribution::sample(uint32_t& index, double u) const
{
    index = 0;
    uint64_t n = tableSize();
    float a = float(double(maxVariate) * u);
    if (peakCount != 0 && a < peakShare) {
        uint32_t j = 0;
        while (j + 1 < peakCount && !(a < peakCdf[j])) ++j;
        index = peakIndices[j];
        return double(peakWeights[j]) * double(n);
    }
    uint32_t levels = levelsOf(n);
    if (levels == 0) return 0;
    if (peakCount != 0) a -= peakShare;
    float const* base = cdf.data;
    uint64_t i = descend(
        levels,
        [&](uint32_t l) {
            uint64_t off = 0;
            for (uint64_t g = 8, k = 0; k < l; ++k, g *= 8) off += g;
            return base + off;
        },
        a);
    float const* t = base + (cdf.size - n);
    index = uint32_t(i);
    double width = i ? double(std::fabs(t[i])) - double(std::fabs(t[i - 1])) : double(std::fabs(t[0]));
    double density = width * double(n);
    return countingTable ? density * invTotal : density;
}

} // namespace hv::didod
