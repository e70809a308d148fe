#pragma once
// Cumulative tables searched through an implicit 8-ary index: the cumulative values at the ends of
// blocks of 8, 64, 512 ... entries, stored level after level from the coarsest. A draw descends
// from level 0 to the table with at most 7 comparisons per level.

#include <cstdint>

#include "didod/core/base/Vector.h"
#include "didod/core/sampling/PeakDistribution1D.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// Importance table of an image-based light: exactly 2097152 (8^7) cells.
struct CdfTable {
    static constexpr uint32_t kCells = 2097152;
    static constexpr uint32_t kIndexSize = 299592; // 8 + 64 + ... + 262144

    Vector<float, true> cdf;
    Vector<float, true> searchIndex;
    float total = 0;
    float pdfScale = 0;

    // Any count other than 2097152 leaves the table empty.
    void build(Vector<double, true> const& weights);
    // Density relative to the 2097152 equal cells; 0 (index 0) for an empty or all-zero table.
    float sample(uint32_t& index, float u) const;
};

// Indexed form of a PeakDistribution1D whose table size is a power of 8: cdf holds every level,
// the table itself last.
struct IndexedPeakDistribution : PeakDistribution1D {
    // A source size that is not a power of 8 (at least 8) leaves the distribution empty.
    void assign(PeakDistribution1D const& source);
    double sample(uint32_t& index, double u) const;
    // Size of the table itself (the last level).
    uint64_t tableSize() const;
};

} // namespace hv::didod
