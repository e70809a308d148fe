// Gaussian reconstruction kernel over pixel cells.
#include "didod/core/qsi/CellKernel.h"

#include <atomic>
#include <cmath>
#include <new>

namespace hv::didod {

namespace {
std::atomic<bool> g_refuseCellRows {false};
} // namespace

std::unique_ptr<float3[]> allocateCellRows(uint32_t entries)
{
    if (g_refuseCellRows.load(std::memory_order_relaxed)) return nullptr;
    return std::unique_ptr<float3[]>(new (std::nothrow) float3[4 * size_t(entries)]);
}

void refuseCellRowsForTesting(bool refuse) { g_refuseCellRows.store(refuse); }

void buildCellKernel(float (&kernel)[16], float sharpness, KernelNormalisation normalisation)
{
    float const s = std::sqrt(sharpness * 0.01f);
    float const sigma = (1.0f - s) * 0.55f + s * 0.3f;
    float const norm = 0.3989423f / sigma;
    float const twoSigma2 = 2.0f * sigma * sigma;
    auto gauss = [&](float t) { return std::exp(-(t * t) / twoSigma2) * norm; };
    // The 16 sub-sample values of each of the four kernel columns (rows use the same).
    float g[4][16];
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 16; ++k) g[c][k] = gauss(0.5f * (float(c - 2) + (float(k) + 0.5f) / 16.0f));
    double sum = 0.0;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double tap = 0.0;
            for (int k = 0; k < 16; ++k)
                for (int l = 0; l < 16; ++l) tap += double(g[r][k] * g[c][l]);
            kernel[4 * r + c] = float(tap / 256.0);
        }
    for (float w : kernel) sum += double(w);
    if (normalisation == KernelNormalisation::MultiplyByReciprocal) {
        double const inverse = 1.0 / sum;
        for (float& w : kernel) w = float(double(w) * inverse);
    } else {
        for (float& w : kernel) w = float(double(w) / sum);
    }
}

} // namespace hv::didod
