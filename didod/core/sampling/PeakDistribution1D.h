#pragma once
// Sampling distribution that keeps up to 32 of its largest weights as separate peaks when they carry
// at least a tenth of the total: a draw first chooses between the short peak list and the table of
// the rest, in which peak cells stay in place with zero width (their entries negated).
// Readers take absolute values of table entries.

#include <cstdint>

#include "didod/core/base/Vector.h"

namespace hv::didod {

// The first min(n, 32) entries of a stable descending sort of the weights (ties: lower index first).
uint32_t largestWeights(float values[32], uint32_t indices[32], float const* weights, uint64_t n);

struct PeakDistribution1D {
    Vector<float, true> cdf;
    double invTotal = 0;
    float peakShare = 0;
    float maxVariate = 0;
    uint32_t peakCount = 0;
    float peakWeights[32] = {};
    float peakCdf[32] = {};
    uint32_t peakIndices[32] = {};
    // True for the uniform counting table of weights that sum to (almost) nothing; its entries are
    // counts, so densities are scaled by invTotal.
    bool countingTable = false;

    void build(Vector<float, true> const& weights, bool separatePeaks);
    void updateTotal();
    double sample(uint32_t& index, double u) const;
};

} // namespace hv::didod
