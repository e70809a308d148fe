#pragma once
// The one-cell formulas of the 2-D grey voronoise, shared by its scalar version and the fifth
// cell of each row of its four-wide version (VoronoiPatternsAvx2.cpp), which mirrors them lane by
// lane: the distance from the refined approximate reciprocal square root, the power as
// exp2(k log2(base)) by fused polynomials.
#include <cstdint>

namespace hv::didod_nodes::cells::lanes {

// log2 on [sqrt(1/2), sqrt(2)) as t P(t^2) with t = (m - 1) / (m + 1): the series of
// 2 atanh(t) / ln 2, highest term first.
constexpr float kLog2Series[5] = {0.32059889f, 0.41219858f, 0.57707802f, 0.96179669f, 2.88539008f};
// 2^f on [-1/2, 1/2]: (ln 2)^i / i!, highest first.
constexpr float kExp2Series[8] = {1.52527338e-05f, 1.54035304e-04f, 1.33335581e-03f, 9.61812911e-03f,
    5.55041087e-02f, 2.40226507e-01f, 6.93147182e-01f, 1.0f};
constexpr float kSqrt2 = 1.41421354f;
// Below this exponent 2^y is 0.
constexpr float kExp2Floor = -150.0f;

struct WeightedDistance {
    float wd; // weight times distance
    float w;  // weight
};

// d2 times its reciprocal square root refined by one Newton step; 0 for d2 = 0.
float approxDistance(float d2);
// base^k for base in [0, 1] and k >= 1; 0 for a base below the smallest normal float.
float powerLane(float base, float k);
// One cell at (dx, dy) from the point, with the exponent k.
WeightedDistance voronoiseGreyCell2(float dx, float dy, float k);
// The cell at offset (i, j) from the point's cell, with the jitter scale J.
WeightedDistance voronoiseGreyCell2At(float x, float y, float J, int i, int j, float k);
// The voronoise exponent of a smoothness.
float voronoiseExponent2(float smoothness);

} // namespace hv::didod_nodes::cells::lanes
