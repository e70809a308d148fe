#pragma once
// The render image's GPU image generation: tone-maps the solver's XYZ image and merged
// sub-pixel luminance into RGB in mapped host memory that the render image uses directly as its
// display arrays. The tone curve comes as a tone block by value (kind and parameters).
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/gpu/GpuBuffers.h"
#include "didod/core/gpu/GpuImageRegion.h"

namespace hv::didod {

struct ComputeProgram;
struct VulkanContext;
class Tonemapping;

namespace qsi {

// The first 56 bytes of every tone-map push block: the parameters of the four curves and the
// kind (0 Reinhard, 1 ACES, 2 Filmic Hable, 3 false colour). Only the chosen kind's member is read.
struct ToneBlock {
    float reinhard[2] {1.0f, 1.0f};   // exposureBias, burn
    float falsecolor[2] {1.0f, 1.0f}; // exposureBias, gamma
    float aces[1] {1.0f};             // exposureBias
    float filmicHable[8] {};          // A, B, C, D, E, F, exposureBias, invWhite
    uint32_t tmType = 0;

    // Reinhard at exposure bias 1 and burn 1: the colour unchanged (every unsupported kind).
    static ToneBlock identity() { return {}; }
    static ToneBlock reinhardCurve(float exposureBias, float burn);
    static ToneBlock acesCurve(float exposureBias);
    static ToneBlock filmicHableCurve(const float parameters[8]);
    static ToneBlock falseColor(float exposureBias, float gamma);
};
static_assert(sizeof(ToneBlock) == 56);

// The tone block of a tone mapper by its exact class (a class derived from one of the four kinds
// does not count as it): Reinhard, Aces2, FilmicHable, FalseColor; any other the identity.
ToneBlock toneBlockFor(const Tonemapping& tonemapping);
// Whether toneBlockFor gives the tone mapper's own curve (one of the four exact classes).
bool gpuToneCurve(const Tonemapping& tonemapping);

struct QsiGpu : GpuImageRegion {
    // Program holders: the owner, the solver buffers their programs read, and the programs,
    // deleted with the holder.
    struct DenoisePrograms {
        QsiGpu* owner = nullptr;
        GpuMirroredBuffer *xyz = nullptr, *merged = nullptr;
        ComputeProgramPtr toneMapMergedFull {}, toneMapSubpixels {};
    };
    struct FinishPrograms {
        QsiGpu* owner = nullptr;
        ComputeProgramPtr clampRgb {}, downsampleWeighted {};
    };
    struct RegionPrograms {
        QsiGpu* owner = nullptr;
        GpuMirroredBuffer *xyz = nullptr, *merged = nullptr;
        ComputeProgramPtr toneMapMergedWeighted {}, toneMapMergedAverage {}, toneMapLuminance {};
    };
    struct NavigationPrograms {
        QsiGpu* owner = nullptr;
        GpuMirroredBuffer* xyz = nullptr;
        ComputeProgramPtr toneMapRegion {};
    };

    explicit QsiGpu(VulkanContext* context);
    QsiGpu(const QsiGpu&) = delete;
    QsiGpu& operator=(const QsiGpu&) = delete;
    ~QsiGpu();

    // Programs and buffers for the resolution over the solver's XYZ image and merged luminance.
    // False (logged, released, no exception leaves) when a program or buffer cannot be made.
    bool setup(uint2 resolution, GpuMirroredBuffer* xyz, GpuMirroredBuffer* merged);
    bool createBuffers();
    void clearOutput();
    void release();

    // wait false still waits: every transfer and run is finished before its command buffer or
    // fence is reused.
    void toneMapForDenoise(const ToneBlock& tone, bool wait, float factor);
    void toneMapSubpixelsForDenoise(const ToneBlock& tone, bool wait, float factor);
    void finishDenoised(Vector2d<float3, true>& image, const float weights4x4[16], bool wait);
    void finishDenoisedSubpixels(Vector2d<float3, true>& image, const float weights4x4[16], bool wait);
    void toneMapRegionAverage(Vector2d<float3, true>& image, const ToneBlock& tone, bool wait, float factor);
    void toneMapRegionWeighted(Vector2d<float3, true>& image, const float weights4x4[16],
        const ToneBlock& tone, bool wait, float factor);
    void toneMapNavigation(const ToneBlock& tone, bool wait, float factor);
    void toneMapRegionLuminance(
        GpuDeviceBuffer* output, GpuDeviceBuffer& luminance, const ToneBlock& tone, bool wait, float factor);

    // The same with the tone block taken from a tone mapper (toneBlockFor).
    void toneMapForDenoise(const Tonemapping& tonemapping, bool wait, float factor);
    void toneMapSubpixelsForDenoise(const Tonemapping& tonemapping, bool wait, float factor);
    void toneMapRegionAverage(
        Vector2d<float3, true>& image, const Tonemapping& tonemapping, bool wait, float factor);
    void toneMapRegionWeighted(Vector2d<float3, true>& image, const float weights4x4[16],
        const Tonemapping& tonemapping, bool wait, float factor);
    void toneMapNavigation(const Tonemapping& tonemapping, bool wait, float factor);

    GpuMirroredBuffer output;
    GpuMirroredBuffer denoiseInput;
    GpuMirroredBuffer output2x2;
    GpuHostBuffer weights;
    std::unique_ptr<DenoisePrograms> denoisePrograms;
    std::unique_ptr<FinishPrograms> finishPrograms;
    std::unique_ptr<RegionPrograms> regionPrograms;
    std::unique_ptr<NavigationPrograms> navigationPrograms;
    uint2 resolution {0, 0};
    uint2 resolution2x2 {0, 0};
    VulkanContext* context = nullptr;
    // Set by a failed submission; a failed record does nothing more.
    bool failed = false;

private:
    bool ready() const;
    void run(ComputeProgram& program, const void* push, uint32_t items);
    void fillImage(Vector2d<float3, true>& image);
    void putWeights(const float weights4x4[16]);
    // The denoiser input tone-mapped over the whole image into target, read back.
    void toneMapFull(ComputeProgram& program, GpuMirroredBuffer& target, const ToneBlock& tone, float factor);
    // The denoised input (uploaded) and weights into the output, read back into image.
    void finishFrom(ComputeProgram& program, GpuMirroredBuffer& input, Vector2d<float3, true>& image,
        const float weights4x4[16]);
    // Runs a bound region program over the region with the region push block.
    void runRegion(ComputeProgram& program, const ToneBlock& tone, float factor);
};

} // namespace qsi

} // namespace hv::didod
