#pragma once
// The Voronoi cell patterns: space in 2-D or 3-D cut into unit cells, each with one feature
// point (jittered from the cell's lower corner) and one colour drawn from the cell's random
// stream. Every pattern is a pure function of the pattern point (already multiplied by the
// kind's frequency), the jitter and the smoothness, in single precision; grey patterns answer
// their value in all three channels. Safe on any thread; nothing allocates.
//
// Neighbourhoods are visited with the last coordinate outermost and every offset rising; where a
// search keeps one of equal candidates the comment says which.
#include <cstdint>

namespace hv::didod_nodes::cells {

struct Rgb {
    float r, g, b;
};

// The largest float: the "nothing found" distance of the searches.
constexpr float kFarAway = 3.4028234663852886e38f;
// The smallest normal float: weight sums below it fall back.
constexpr float kMinWeight = 1.1754944e-38f;

// Closest: the distance to the nearest feature point (3 x 3 or 3 x 3 x 3 cells).
float closestGrey2(float x, float y, float jitter);
float closestGrey3(float x, float y, float z, float jitter);
// The colour of the nearest cell (the last of equally near cells).
Rgb closestColour2(float x, float y, float jitter);
Rgb closestColour3(float x, float y, float z, float jitter);

// Edge, 2-D: the exact distance to the border of the nearest cell's region (the first of
// equally near cells; a 5 x 5 second pass); kFarAway when no neighbour qualifies.
float edgeGrey2(float x, float y, float jitter);
// Edge, 3-D: second-nearest minus nearest distance.
float edgeGrey3(float x, float y, float z, float jitter);

// Voronoise: the mean distance (grey) or colour of the 5 x 5 (x 5) cells weighted by a fall-off
// whose sharpness the smoothness sets.
float voronoiseGrey2(float x, float y, float jitter, float smoothness);
float voronoise3(float x, float y, float z, float jitter, float smoothness);
Rgb voronoiseColor2(float x, float y, float jitter, float smoothness);
Rgb voronoiseColor3(float x, float y, float z, float jitter, float smoothness);

// Watercolor: cells about as near as the nearest bleed into it (3 x 3 (x 3) cells).
float watercolorGrey2(float x, float y, float jitter, float smoothness);
float voronoiWatercolor3(float x, float y, float z, float jitter, float smoothness);
Rgb voronoiWatercolorColor3(float x, float y, float z, float jitter, float smoothness);

// The two versions of voronoiseGrey2, for tests and benchmarks: the scalar one, and the one that
// takes four cells of a row at once (null when the processor cannot run it). Both take the
// distance from a refined approximate reciprocal square root and the same power function, and
// sum in the same order.
using VoronoiseGrey2Fn = float (*)(float x, float y, float jitter, float smoothness);
float voronoiseGrey2Scalar(float x, float y, float jitter, float smoothness);
VoronoiseGrey2Fn voronoiseGrey2Avx2();

// The two versions of closestGrey3: scalar, and eight cells at a time (null when the processor
// cannot run it). Both give the same bits.
using ClosestGrey3Fn = float (*)(float x, float y, float z, float jitter);
float closestGrey3Scalar(float x, float y, float z, float jitter);
ClosestGrey3Fn closestGrey3Avx2();

} // namespace hv::didod_nodes::cells
