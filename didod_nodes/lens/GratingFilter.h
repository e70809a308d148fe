#pragma once
// The grating filter's transmission patterns: dark lines on white in a square image of 3-byte
// texels, drawn once per Prep and handed out as a view on `outBuffer`.
#include <cstdint>

#include "didod/core/base/Vector.h"

namespace hv::didod_nodes {

using GratingImage = hv::didod::Vector2d<hv::didod::Rgb8>;

// A one-pixel line between whole-pixel end points (Bresenham). Only pixels with x in [0, W - 1)
// and y in [0, H) are written: the last column never is.
void drawGratingLine(GratingImage& image, hv::didod::Rgb8 colour, float x0, float y0, float x1, float y1);
// The same line `thickness` pixels wide: copies shifted by whole pixels across it, vertically
// when dy / dx is below 1, else horizontally.
void drawThickGratingLine(
    GratingImage& image, hv::didod::Rgb8 colour, float x0, float y0, float x1, float y1, float thickness);

// The line families of each type in a white image of the resolution (the star types round it up
// to a multiple of the spacing, which must not be 0); an image of 2^32 texels or more stays empty.
void buildParallelGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey);
void build4StarGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey);
void build6StarGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey);
void build8StarGrating(
    GratingImage& image, uint64_t resolution, float thickness, uint64_t spacing, uint8_t grey);

// `lines` random grey lines of random thickness on white; size packs the width in its low 32 bits
// and the height in its high 32 bits. The same size and count always give the same image.
void drawRandomGratingLines(GratingImage& image, uint64_t size, uint64_t lines);

} // namespace hv::didod_nodes
