#include "didod/core/sampling/PeakDistribution1D.h"

#include <cmath>
#include <cstring>

#include "didod/core/sampling/Distribution1D.h"

namespace hv::didod {

namespace {

// Insertion sort, descending; an entry moves before its neighbour only when strictly greater.
void sortDescending(float* v, uint32_t* idx, uint32_t k)
{
    for (uint32_t i = 1; i < k; ++i) {
        float x = v[i];
        uint32_t xi = idx[i];
        uint32_t j = i;
        while (j > 0 && x > v[j - 1]) {
            v[j] = v[j - 1];
            idx[j] = idx[j - 1];
            --j;
        }
        v[j] = x;
        idx[j] = xi;
    }
}

// Merges a sorted batch into the sorted result, keeping 32 entries; ties keep the result's entry first.
void mergeBatch(float* rv, uint32_t* ri, float* bv, uint32_t* bi, uint32_t bn)
{
    sortDescending(bv, bi, bn);
    float mv[32];
    uint32_t mi[32];
    uint32_t a = 0, b = 0;
    for (uint32_t k = 0; k < 32; ++k) {
        if (b < bn && bv[b] > rv[a]) {
            mv[k] = bv[b];
            mi[k] = bi[b++];
        } else {
            mv[k] = rv[a];
            mi[k] = ri[a++];
        }
    }
    std::memcpy(rv, mv, sizeof mv);
    std::memcpy(ri, mi, sizeof mi);
}

inline float negated(float v) { return -v; }

} // namespace

uint32_t largestWeights(float values[32], uint32_t indices[32], float const* w, uint64_t n)
{
    uint32_t k = uint32_t(n < 32 ? n : 32);
    for (uint32_t i = 0; i < k; ++i) {
        values[i] = w[i];
        indices[i] = i;
    }
    sortDescending(values, indices, k);
    if (k < 32) return k;
    float threshold = values[31];
    float bv[32];
    uint32_t bi[32];
    uint32_t bn = 0;
    for (uint64_t i = 32; i < n; ++i) {
        if (w[i] > threshold) {
            bv[bn] = w[i];
            bi[bn++] = uint32_t(i);
            if (bn == 32) {
                mergeBatch(values, indices, bv, bi, bn);
                threshold = values[31];
                bn = 0;
            }
        }
    }
    if (bn) mergeBatch(values, indices, bv, bi, bn);
    return k;
}

void PeakDistribution1D::build(Vector<float, true> const& weights, bool separatePeaks)
{
    uint64_t n = weights.size;
    double t = 0;
    for (uint64_t i = 0; i < n; ++i) t += double(weights[i]);
    peakCount = 0;
    peakShare = 0;
    countingTable = false;
    cdf.allocate(n);
    if (n && !cdf.data) return updateTotal();
    if (t < 1e-64) {
        countingTable = true;
        double a = 0;
        for (uint64_t i = 0; i < n; ++i) {
            if (weights[i] < 0) {
                cdf[i] = negated(float(a));
            } else {
                a += 1;
                cdf[i] = float(a);
            }
        }
        return updateTotal();
    }
    Vector<float, true> scratch;
    float const* src = weights.data;
    if (separatePeaks) {
        uint32_t k = largestWeights(peakWeights, peakIndices, weights.data, n);
        double S = 0;
        for (uint32_t j = 0; j < k; ++j) S += double(peakWeights[j]);
        if (k > 0 && float(S / t) >= 0.1f) {
            scratch = weights;
            for (uint32_t j = 0; j < k; ++j) scratch[peakIndices[j]] = negated(scratch[peakIndices[j]]);
            t = S;
            for (uint64_t i = 0; i < n; ++i)
                if (scratch[i] > 0) t += double(scratch[i]);
            double inv = 1.0 / t, run = 0;
            for (uint32_t j = 0; j < k; ++j) {
                peakWeights[j] = float(double(peakWeights[j]) * inv);
                run += double(peakWeights[j]);
                peakCdf[j] = float(run);
            }
            peakShare = peakCdf[k - 1];
            peakCount = k;
            src = scratch.data;
        }
    }
    double inv = 1.0 / t, a = 0;
    for (uint64_t i = 0; i < n; ++i) {
        float x = src[i];
        if (x < 0) {
            cdf[i] = negated(float(a));
        } else {
            a += double(float(double(x) * inv));
            cdf[i] = float(a);
        }
    }
    updateTotal();
}

void PeakDistribution1D::updateTotal()
{
    float last = cdf.size ? std::fabs(cdf[cdf.size - 1]) : 0.0f;
    float total = last + peakShare;
    maxVariate = floatBelow(total);
    invTotal = 1.0 / double(total);
}

double PeakDistribution1D::sample(uint32_t& index, double u) const
{
    index = 0;
    uint64_t n = cdf.size;
    float a = float(double(maxVariate) * u);
    if (peakCount != 0 && a < peakShare) {
        uint32_t j = 0;
        while (j + 1 < peakCount && !(a < peakCdf[j])) ++j;
        index = peakIndices[j];
        return double(n) * double(peakWeights[j]);
    }
    if (n == 0) return 0;
    if (peakCount != 0) a -= peakShare;
    uint64_t i = n >= 8 ? skipSearch(cdf.data, n, double(a)) : scanAbove(cdf.data, 0, n - 1, double(a));
    index = uint32_t(i);
    double width = i ? double(std::fabs(cdf[i])) - double(std::fabs(cdf[i - 1])) : double(std::fabs(cdf[0]));
    double density = double(n) * width;
    return countingTable ? density * invTotal : density;
}

} // namespace hv::didod
