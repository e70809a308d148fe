#pragma once
// The render image of one beauty pass of the path-tracing engine: per-pixel alpha and sample-count
// accumulators, per-cell albedo and normal accumulators (binary16), the cell picture, the linear
// picture, the display-space picture and the 8-bit display image, the denoiser's auxiliary images,
// the grain and noise settings, the reconstruction kernel and a region worker pool. The engine
// keeps the radiance accumulation and hands it to the picture operations.
//
// Cells: pixel (x, y) of a w x h image covers cells (2x, 2y) to (2x + 1, 2y + 1) of a 2w x 2h grid.
// On the GPU path `picture` and `cellPicture` are views of the GPU side's host-visible memory.
//
// No lock: create, release, clear, the setters and the generation operations run on the engine's
// control thread; region jobs run one at a time on `regionPool`.

#include <cstdint>
#include <memory>

#include "didod/core/base/Half.h"
#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/pool/ThreadPool.h"
#include "didod/core/qsi/PictureWhole.h"
#include "didod/core/qsi/GrainFilter.h"
#include "didod/core/qsi/ImageNoise.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {
class Node;
}

namespace hv::didod {

class Tonemapping;
struct VulkanContext;
using ImageFloat3 = Vector2d<float3, true>;

namespace qsi {

struct QsiGpu;

// How full production pictures store tone-mapped cells.
enum class EnumTonemappingMode : uint32_t {
    Unclamped = 0, // cellPicture, values above 1 kept
    Clamped = 1,   // cellPicture limited to 1; reconstruction clamps its inputs
    Filtered = 2,  // denoiseAlbedo unclamped, denoiseNormal clamped, then the guided line filter
};

class Qsi {
public:
    Qsi();
    // Not virtual: the render image is always destroyed as a member of its owner.
    ~Qsi();
    Qsi(Qsi const&) = delete;
    Qsi& operator=(Qsi const&) = delete;

    // Fills denoiseAlbedo / denoiseNormal at cell (pixel) resolution when the pass is denoised and
    // answers true; the base answers false (no denoising).
    virtual bool prepareDenoiseAuxCells();
    virtual bool prepareDenoiseAuxPixels();

    // (Re)allocates every buffer but sampleCounts for the resolution; with a context, first sets up
    // a GPU side over the engine's two GPU images (GpuMirroredBuffer*: colour and cell luminance).
    // False (nothing logged) above 2^32 - 1 elements for w x h or 2w x 2h, without memory, or when
    // the GPU side cannot be set up (it stays attached; the caller releases). The pictures and the
    // display image start at zero; the accumulators are cleared.
    bool create(
        uint2 resolution, hv::String alphaMode, VulkanContext* context, void* gpuColour, void* gpuLuminance);
    // The bytes that create (processor path) and the engine's sampleCounts take for a resolution.
    static uint64_t bytesFor(uint2 resolution, hv::String const& alphaMode, bool guides = true);
    // Frees the GPU side and every buffer except sampleCounts; alphaMode becomes empty.
    void release();
    // Zeroes alphaSum (when it has an array), sampleCounts, albedoSum and normalSum.
    void clear();
    void setSharpness(float sharpness);
    static void buildReconstructionKernel(float (&kernel)[16], float sharpness);
    void setImageNoise(bool enabled, hv::String const& type, float weight, float chromaticity);
    void setFilmGrain(bool enabled, float radius, float deviation, float chromaticity);
    // (Re)starts the region workers; 0 is one per logical processor.
    void startRegionPool(uint32_t count);

    // GPU navigation: the GPU side's region tone mapping into its device output, and its copy
    // back into the host memory behind `picture`. Both need `gpu`.
    void generateImageGpu(Tonemapping const& tonemapping, float scale);
    void downloadPicture();

    // Display images. colourSpace becomes "linear" when applyOutputTransform is set and the
    // display-transform byte is 0. source is unused (the picture is always the render image's).
    void generateImageRgba8(
        hv::String colourSpace, Vector2d<float3, true> const* source, bool applyOutputTransform);
    // target = source dithered to 8 bits (alpha 255 / the alpha channel), over the source's size;
    // a target of another size is left alone with one error line.
    void fromImageRgbToRgba8(Vector2d<Rgba8, true>& target, Vector2d<float3, true> const& source);
    void fromImageRgbaToRgba8(Vector2d<Rgba8, true>& target, Vector2d<float4, true> const& source);
    // Pixels [first, end) of picture from cellPicture with the kernel; cells outside the area
    // (areaOrigin to areaEnd, pixels) are replaced by the nearest cell inside it. False, with the
    // rows left as they were, when their row buffer cannot be had.
    bool reconstructPicture(
        uint2 cellOrigin, uint2 first, uint2 end, uint2 areaOrigin, uint2 areaEnd, bool clampToOne);

    // Production pictures from CIE XYZ colour (per pixel) and luminance (per cell, or per pixel on
    // the quick path) over the region. A call whose images do not cover the region, or whose
    // luminance is neither pixel- nor cell-sized, logs one error and changes nothing. False when the
    // picture was not made whole (pictureWhole).
    bool generateImageFromPRO_CPU(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
        ImageFloat const& luminance, uint2 offset, uint2 size, float scale, EnumTonemappingMode mode,
        bool quick);
    void generateImageFromPRO_GPU(bool useGpu, Tonemapping const& tonemapping, uint2 offset, uint2 size,
        float scale, EnumTonemappingMode mode, bool quick);
    // Whether the GPU side makes this picture as the processor would: a tone curve the GPU applies
    // (exact class Reinhard, Aces2, FilmicHable or FalseColor) and clamped output.
    bool gpuGenerates(Tonemapping const& tonemapping, EnumTonemappingMode mode) const;
    // The production picture on the GPU side when gpuGenerates, else on the processor from colour and
    // luminance (with or without a GPU side), so that the picture is the same either way; false as
    // for generateImageFromPRO_CPU.
    bool generateImageFromPRO(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
        ImageFloat const& luminance, uint2 offset, uint2 size, float scale, EnumTonemappingMode mode,
        bool quick);
    // Grain (radius > 0) or else noise (mode != 0) on picture, for saved pictures.
    void applyFilmGrainOrNoise();
    // displayImage from picture and, for an embedded-alpha beauty pass, its alpha channel.
    void generateDisplayImage(didod_sdk::Node const& pass, hv::String colourSpace,
        Vector2d<float3, true> const* source, bool applyOutputTransform);
    // The alpha step of generateDisplayImage alone (the pass-kind test left to the caller).
    void writeEmbeddedAlpha();
    // Interactive pictures: tone mapping of the scaled colour over the region, then the display image.
    void generateImageFromIPR_CPU(bool useGpu, hv::String colourSpace, Tonemapping const& tonemapping,
        uint32_t iteration, ImageFloat3 const& colour, uint2 offset, uint2 size, float scale);

    std::unique_ptr<QsiGpu> gpu;
    // Whether create makes the denoiser's guide sums and images (albedoSum, normalSum, cellPicture,
    // denoiseAlbedo, denoiseNormal); a render that never denoises goes without them (on the
    // processor the production picture then reconstructs from the sums' cell colours directly).
    bool guides = true;
    hv::String alphaMode;
    Vector2d<float, true> alphaSum;
    Vector2d<uint32_t, true> sampleCounts;
    Vector2d<half3, true> albedoSum;
    Vector2d<half3, true> normalSum;
    Vector2d<float3, true> cellPicture;
    Vector2d<float3, true> denoiseAlbedo;
    Vector2d<float3, true> denoiseNormal;
    Vector2d<float3, true> picture;
    Vector2d<Rgba8, true> displayImage;
    bool displayShortWarned = false; // a display image missed rows for lack of memory, warned of once
    PictureWhole pictureWhole; // of the last production picture: the picture files refuse it unless whole
    GrainFilter grainFilter;
    float3 grainParams {0.025f, 0.0f, 0.0f}; // radius, deviation, chromaticity
    ImageNoise imageNoise;
    ImageNoiseSettings noiseSettings;
    ThreadRegionPoolT<ThreadRegion> regionPool;
    float reconstructionKernel[16] {};
    float sharpness = -1.0f;
    uint8_t const* outputTransformFlag = nullptr;

private:
    void releaseGpu();
    bool generateProOnHost(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
        ImageFloat const& luminance, uint2 offset, uint2 size, float scale, EnumTonemappingMode mode,
        bool quick);
    // Both 8-bit conversions: rows of source divided among the workers.
    void ditherToRgba8(Vector2d<Rgba8, true>& target, float const* source, uint2 size, uint32_t channels);
    bool generateQuickOnHost(bool useGpu, Tonemapping const& tonemapping, ImageFloat3 const& colour,
        ImageFloat const& luminance, uint2 offset, uint2 size, float scale, bool pixelLuminance);
    bool reconstructProduction(Tonemapping const& tonemapping, ImageFloat3 const& colour,
        ImageFloat const& luminance, uint2 offset, uint2 size, float scale, bool clampToOne, bool cells);
};

} // namespace qsi

} // namespace hv::didod
