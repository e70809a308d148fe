#pragma once
// The guided line filter: every interior pixel of a source image is re-estimated along the
// principal colour axis of the 3 x 3 neighbourhood of a guide image. The two neighbours farthest
// apart along the axis and close to it bound a segment; when the guide's centre lies between them,
// the source pixel is blended towards the source's interpolation between those two neighbours,
// by how well the centre fits the segment and how strong the edges of both images are. Border
// pixels copy the source. The output is a separate image; each is addressed with its own width.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

class ThreadRegion;
struct ThreadImageRegionOld;

// The filter's constants, shared by its scalar and AVX2 forms.
struct LineFilterConstants {
    static constexpr float kTolerance = 2.55f;
    static constexpr float kExpScale = -0.39215687f; // -1 / 2.55
    static constexpr float kRegulariser = 0.0001f;
    static constexpr float kSpread = 0.0001f;
    static constexpr float kFallbackAxis = 0.33343333f; // each component, for a black mean
};

// Power iteration for the principal axis of nine centred samples; dir is updated in place.
void dominantDirection(float3& dir, float3 const (&centred)[9], int steps);

// Lowest and highest projection on the axis, relative to the centre, among the neighbours within
// the tolerance of the axis; true when the centre lies between them by more than the spread.
bool findAxisExtremaInBlock(
    float3 const (&block)[9], float3 const& axis, float tolerance, float spread, int& lowest, int& highest);

// Sum over the channels of the squared Sobel-like gradients of the block.
float edgeEnergy3x3(float3 const (&block)[9]);

// The filtered value of pixel (x, y).
float3 lineFilterPixel(
    Vector2d<float3, true> const& guide, Vector2d<float3, true> const& source, uint32_t x, uint32_t y);

// Pixels [x0, x1) of row y into the output: the scalar form, and the AVX2+FMA form, sixteen pixels at a
// time (two vectors of eight side by side) with the same bits (to be called only where simd::avx2Fma()).
void lineFilterRowScalar(Vector2d<float3, true>& output, Vector2d<float3, true> const& guide,
    Vector2d<float3, true> const& source, uint32_t y, uint32_t x0, uint32_t x1);
void lineFilterRowAvx2(Vector2d<float3, true>& output, Vector2d<float3, true> const& guide,
    Vector2d<float3, true> const& source, uint32_t y, uint32_t x0, uint32_t x1);

// A region-pool worker's share of pixels (taking over other workers' runs when its own is used up).
void lineFilterRegion(ThreadRegion& worker, Vector2d<float3, true>& output,
    Vector2d<float3, true> const& guide, Vector2d<float3, true> const& source);

// A legacy row band: its remaining rows, handing the upper half to a waiting band between rows.
void lineFilterRegionOld(ThreadImageRegionOld& region, Vector2d<float3, true>& output,
    Vector2d<float3, true> const& guide, Vector2d<float3, true> const& source);

} // namespace hv::didod
