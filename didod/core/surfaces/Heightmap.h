#pragma once
// Grid of heights behind grid surfaces and meshes built from grid-surface nodes.
//
// Heights are stored row after row: the height of column c of row r is at index c + r x width.
// Filling the map (from an image, by synthesis) and the height-map tools live with the image code;
// this file holds the record and its look-ups.

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class Heightmap {
public:
    Heightmap() = default;

    uint32_t width() const { return heights.width; }
    uint32_t height() const { return heights.height; }

    // Height at (column, row); no bounds check.
    float at(uint32_t column, uint32_t row) const
    {
        return heights.data[uint64_t(row) * heights.width + column];
    }
    // Height with the column clamped to 0 ... width - 1 and the row to 0 ... height - 1.
    float atClamped(int column, int row) const;
    // Bilinear sample at (u, v), the map spanning [0, 1) in each direction, indices wrapped.
    float sampleWrapped(float u, float v) const;
    // Bilinear sample at (column, row), indices clamped to the grid.
    float sampleClamped(int column, int row) const;

    // Fills the map from an image file: the mean of the first three channels of every pixel; in
    // min-max mode minHeight + clamp(mean, 0, 1) x (maxHeight - minHeight). False with an empty map
    // when the file is no readable image, has no or more than four channels, or has 2^32 cells or
    // more (each logged with the file's name).
    bool load(hv::String path, bool minMax, float minHeight, float maxHeight);
    // Smooth random terrain: white noise low-pass filtered by a Gaussian in the frequency domain,
    // heights minHeight + (maxHeight - minHeight) x |filtered|. Sizes must be powers of two; false
    // with an empty map otherwise.
    bool generateSpectral(uint32_t width, uint32_t height, uint32_t seed, float minHeight, float maxHeight,
        float featureScale, float aspect);

    // Height-map tools (HeightmapTools.cpp). Sizing a grid frees the old one; 2^32 cells or more,
    // or no memory, leave it empty.
    // Both grids take the array's size; the heights a copy of its values.
    void setHeights(Vector2d<float, true> const& values);
    void fill(uint32_t width, uint32_t height, float value);
    // Rows of a fractal-noise profile from low to high (constant along each row); sets generated.
    void generateNoiseRows(uint32_t width, uint32_t height, float low, float high, float frequency,
        float amplitude, float frequencyFactor, float amplitudeFactor);
    // (smallest, largest) height; (largest float, minus the largest float) for an empty grid.
    float2 range() const;
    // False-colour (blue, cyan, green, yellow, red from low to high) and grey pictures, sRGB bytes.
    void toFalseColor(Vector2d<Rgb8, true>& target, float low, float high) const;
    void toFalseColorAuto(Vector2d<Rgb8, true>& target) const;
    void toGray(Vector2d<Rgb8, true>& target, float scale) const;
    // Height with each index wrapped by whole periods.
    float atWrapped(int column, int row) const;
    // sampleWrapped at grid coordinates.
    float sampleWrappedAt(float x, float y) const;
    // Bicubic height at normalised (u, v) from corner values and finite-difference derivatives.
    float sampleBicubicWrapped(float u, float v) const;
    // Unit normal from central differences over the extent.
    float3 normalAt(int x, int y) const;
    // The raw file: width, height (u32), extent (2 x f32), generated (u8), heights (f32). The save
    // goes through a temporary file renamed into place; false when it fails (the target is as it was).
    bool saveRaw(hv::String path) const;
    // Reads the raw file, each height low + (high - low) x stored value. False, with the map
    // unchanged, when the file cannot be opened, is shorter than its sizes need, or cannot be sized.
    bool loadRaw(hv::String path, float low, float high);

    Vector2d<float, true> heights;
    // A second grid; empty after construction.
    Vector2d<float, true> extra;
    // Extent of the map.
    float2 size {100.0f, 100.0f};
    // True when the heights were synthesised rather than read.
    bool generated = false;
};

// The false-colour ramp in linear RGB, without limits or encoding.
float3 falseColor(float value, float low, float high);
// Coefficients a(i, j) at i + 4 j of the bicubic patch from 16 values: corner values (0, 0), (1, 0),
// (0, 1), (1, 1), then the x, y and mixed derivatives at the same corners.
void bicubicCoefficients(const float* in, float* out);

} // namespace hv::didod
