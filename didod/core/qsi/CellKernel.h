#pragma once
// The 4 x 4 pixel-reconstruction kernel over the 2 x 2 cells of a pixel and its neighbours: a
// Gaussian whose sigma runs from 0.55 pixels (sharpness 0) to 0.3 (sharpness 100), each tap the mean
// of the Gaussian over 16 x 16 sub-samples of its cell. K[r][c] (row by row) weighs cell row
// 2y - 1 + r and cell column 2x - 1 + c of output pixel (x, y).
#include <cstdint>
#include <memory>

#include "didod/core/base/Types.h"

namespace hv::didod {

enum class KernelNormalisation {
    MultiplyByReciprocal, // the render image: every tap times 1 / sum
    DivideBySum,          // the legacy image: every tap divided by the sum
};

// sharpness in percent, 0 to 100; the taps sum to 1.
void buildCellKernel(float (&kernel)[16], float sharpness, KernelNormalisation normalisation);

// The four rows of cells (entries each) that a band of the kernel's pixels is made from, in one
// block; null when memory is short.
std::unique_ptr<float3[]> allocateCellRows(uint32_t entries);
// Test switch, process-wide: while set, every allocateCellRows answers null.
void refuseCellRowsForTesting(bool refuse);

} // namespace hv::didod
