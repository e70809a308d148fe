#pragma once
// The adaptive-sampling record of the path tracer: a level byte per pixel (bit 7 stop request, bits 3 to 5
// the level 0 hot ... 5 not sampled, 6 stopped, bits 0 to 2 a quiet-pass count or a level snapshot), the
// stop and revival lists of one update, the noise targets and the statistics of the last update. The
// sampling guide sizes and clears it; the per-pass update that moves pixels between levels fills it.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/pool/ThreadPool.h"

namespace hv::didod {
class Tonemapping;
struct ColorGradient;
} // namespace hv::didod

namespace hv::didod::ziziro::cpu::guiding {

using RegionPool = ThreadRegionPoolT<ThreadRegion>;

constexpr uint32_t kNoiseTargetCount = 16;

struct SensorNoise {
    Vector2d<uint8_t> levels;              // y * W + x
    Vector<uint32_t, true> vPixelsStopped; // positions in the alive list to remove
    Vector<uint32_t, true> vPixelsRevived; // linear pixel indices to add back
    float noiseTargets[kNoiseTargetCount] = {};
    uint64_t nSamplesHot = 0;  // samples of the pixels set hot by the last update
    uint2 regionOrigin {0, 0}; // the sampled region of the level map
    uint2 regionSize {0, 0};
    uint32_t nPixelsHot = 0;
    // Pixels the last update found above the noise target at the sample target.
    uint32_t nPixelsAtSamplesLimit = 0;
    uint32_t nChangesSinceSort = 0; // stops and revivals since the alive list was sorted
    uint32_t nTargetSamples = 0;    // per-pixel sample target
    uint32_t nUpdates = 0;
    uint32_t iTargetLevel = 0; // index of the active noise target
    float noiseThreshold = 0.0f;
    float meanNoiseHot = 0.0f;
    uint32_t nBaseSamples = 0xFFFFFFFFu; // all bits: stops never decided by the target curve
    float levelScale = 0.0f;

    // The level of a level byte (bits 3 to 5).
    static constexpr uint32_t levelOf(uint8_t byte) { return (byte >> 3) & 7u; }

    // ---- adaptive update and diagnostic pictures ----
    static constexpr uint32_t kListEntries = 4096; // stop and revival lists
    static constexpr uint8_t kStopRequest = 0xAD;
    static constexpr uint8_t kStopped = 0x36;
    static constexpr uint8_t kRevived = 0x2D;

    // One adaptive step over the listed pixels: the noise pass, the level pass, the removal of
    // stopped and the revival of re-awakened pixels, and the Morton re-sort when enough changed.
    // colour is XYZ per pixel of the level map; luminances hold the eight buffers, a sum per pixel;
    // exposure scales luminance before tonemapping. Nothing else may touch the inputs meanwhile.
    void update(RegionPool& pool, Vector<uint32_t, true>& vPixelsAlive, Vector2d<float3, true> const& colour,
        ImageFloat const (&luminances)[8], Vector2d<uint32_t, true> const& vNumSamples,
        Tonemapping const& tonemapping, float exposure);

    // The steps of update, in its order. The list passes answer how many entries they appended (the
    // count may exceed kListEntries; only that many are kept).
    void noisePass(RegionPool& pool, Vector<uint32_t, true> const& vPixelsAlive,
        Vector2d<float3, true> const& colour, ImageFloat const (&luminances)[8],
        Vector2d<uint32_t, true> const& vNumSamples, Tonemapping const& tonemapping, float exposure);
    void levelPass(
        RegionPool& pool, Vector<uint32_t, true> const& vPixelsAlive, uint32_t& nStopped, uint32_t& nRevived);
    void applyListChanges(Vector<uint32_t, true>& vPixelsAlive, uint32_t nStopped, uint32_t nRevived);

    // The noise of one pixel of colour xyz whose buffers k alone would give mean luminance means[k]:
    // the larger perceptual distance of the low and high halves' colours from the mean colour.
    static float measureNoise(
        float3 xyz, float const (&means)[8], Tonemapping const& tonemapping, float exposure);

    // False-colour pictures of the picture's size: the level map, and a value image (one value per
    // pixel, 0 to 1 over the gradient). A null or empty gradient paints the grey ramp.
    void generateLevelsImage(
        RegionPool& pool, Vector2d<float3, true>& picture, ColorGradient const* gradient) const;
    void generateGiniImage(RegionPool& pool, Vector2d<float3, true>& picture, ImageFloat const& values,
        ColorGradient const* gradient) const;
    // ---- end adaptive update and diagnostic pictures ----
};

// ---- adaptive update: sorts, Morton keys and the neighbourhood floor ----
// Ascending unsigned sort in place (quicksort, insertion below 33 elements).
void sortIndices(uint32_t* values, uint32_t count);
// Sorts linear pixel indices of an image of the given width by their Morton key.
void sortPixelsMorton(uint32_t* values, uint32_t count, uint32_t width);
// spread(x) | spread(y) << 1 of x = v mod width, y = v / width cut to 16 bits each.
uint32_t mortonKey(uint32_t v, uint32_t width);
// Ascending order of eight values by a 19-comparator network (not a number sorts without a fault).
void sortEight(float (&v)[8]);
// The smallest of the eight neighbours of (x, y) inside [regionMin, regionMax): 0 for a hot one, else
// its snapshot capped at 5; 5 without a neighbour inside. Column or row -1 is outside.
uint32_t minNeighbourLevel(
    Vector2d<uint8_t> const& levels, uint2 regionMin, uint2 regionMax, uint32_t x, uint32_t y);
// ---- end adaptive update ----

} // namespace hv::didod::ziziro::cpu::guiding
