// GPU image generation and tone mapping of the render image.
#include "didod/core/gpu/QsiGpu.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "didod/core/gpu/ComputeProgram.h"
#include "didod/core/gpu/VulkanContext.h"
#include "didod/core/tonemap/FalseColor.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "hv_core/log/Log.h"

namespace hv::didod::qsi {

namespace {

struct FullBlock {
    ToneBlock tone;
    uint2 sizeImage;
    float factor;
};
static_assert(sizeof(FullBlock) == 68);

struct RegionBlock {
    ToneBlock tone;
    uint2 sizeImage;
    uint2 sizeRegion;
    uint2 beginRegion;
    uint2 outRegion;
    float factor;
};
static_assert(sizeof(RegionBlock) == 92);

} // namespace

ToneBlock ToneBlock::reinhardCurve(float exposureBias, float burn)
{
    ToneBlock block;
    block.reinhard[0] = exposureBias;
    block.reinhard[1] = burn;
    block.tmType = 0;
    return block;
}

ToneBlock ToneBlock::acesCurve(float exposureBias)
{
    ToneBlock block;
    block.aces[0] = exposureBias;
    block.tmType = 1;
    return block;
}

ToneBlock ToneBlock::filmicHableCurve(const float parameters[8])
{
    ToneBlock block;
    std::copy(parameters, parameters + 8, block.filmicHable);
    block.tmType = 2;
    return block;
}

ToneBlock ToneBlock::falseColor(float exposureBias, float gamma)
{
    ToneBlock block;
    block.falsecolor[0] = exposureBias;
    block.falsecolor[1] = gamma;
    block.tmType = 3;
    return block;
}

ToneBlock toneBlockFor(const Tonemapping& tonemapping)
{
    const std::type_info& type = typeid(tonemapping);
    if (type == typeid(Reinhard)) {
        const auto& t = static_cast<const Reinhard&>(tonemapping);
        return ToneBlock::reinhardCurve(t.exposure, t.burn);
    }
    if (type == typeid(Aces2)) return ToneBlock::acesCurve(static_cast<const Aces2&>(tonemapping).exposure);
    if (type == typeid(FilmicHable)) {
        const auto& t = static_cast<const FilmicHable&>(tonemapping);
        const float parameters[8] = {t.shoulderStrength, t.linearStrength, t.linearAngle, t.toeStrength,
            t.toeNumerator, t.toeDenominator, t.exposure, t.whiteScale};
        return ToneBlock::filmicHableCurve(parameters);
    }
    if (type == typeid(FalseColor)) {
        const auto& t = static_cast<const FalseColor&>(tonemapping);
        return ToneBlock::falseColor(t.exposure, t.gamma);
    }
    return ToneBlock::identity();
}

bool gpuToneCurve(const Tonemapping& tonemapping)
{
    const std::type_info& type = typeid(tonemapping);
    return type == typeid(Reinhard) || type == typeid(Aces2) || type == typeid(FilmicHable)
        || type == typeid(FalseColor);
}

QsiGpu::QsiGpu(VulkanContext* owner) : context(owner)
{
    weights.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

QsiGpu::~QsiGpu()
{
    release();
    for (GpuMirroredBuffer* buffer : {&output2x2, &denoiseInput, &output}) buffer->destroy();
    weights.destroy();
}

bool QsiGpu::setup(uint2 r, GpuMirroredBuffer* xyz, GpuMirroredBuffer* merged)
{
    try {
        release();
        failed = false;
        resolution = r;
        resolution2x2 = {2 * r.x, 2 * r.y};
        regionEnd = r;
        regionBegin = {0, 0};
        regionSize = r;
        if (!context || !context->device.logicalDevice || !xyz || !merged) return false;
        if (uint64_t(r.x) * r.y * 12 > UINT32_MAX) {
            hv::logWarning(
                "GPU image generation: %u x %u pixels are more than the GPU buffers hold.", r.x, r.y);
            release();
            return false;
        }
        VulkanContext& c = *context;
        denoisePrograms = std::make_unique<DenoisePrograms>(DenoisePrograms {this, xyz, merged});
        denoisePrograms->toneMapMergedFull
            = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ToneMapMergedFull, 68, 3));
        denoisePrograms->toneMapSubpixels
            = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ToneMapSubpixels, 68, 3));
        finishPrograms = std::make_unique<FinishPrograms>(FinishPrograms {this});
        finishPrograms->clampRgb
            = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ClampRgb, 8, 3, 1, 2));
        finishPrograms->downsampleWeighted
            = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::DownsampleWeighted, 8, 3, 1, 2));
        regionPrograms = std::make_unique<RegionPrograms>(RegionPrograms {this, xyz, merged});
        regionPrograms->toneMapMergedAverage
            = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ToneMapMergedAverage, 92, 3));
        regionPrograms->toneMapLuminance
            = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ToneMapLuminance, 92, 3));
        regionPrograms->toneMapMergedWeighted = ComputeProgramPtr(
            makeBuiltinProgram(c, BuiltinComputeShader::ToneMapMergedWeighted, 92, 4, 1, 3));
        navigationPrograms = std::make_unique<NavigationPrograms>(NavigationPrograms {this, xyz});
        navigationPrograms->toneMapRegion
            = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ToneMapRegion, 92, 2));
        const bool programs = denoisePrograms->toneMapMergedFull && denoisePrograms->toneMapSubpixels
            && finishPrograms->clampRgb && finishPrograms->downsampleWeighted
            && regionPrograms->toneMapMergedAverage && regionPrograms->toneMapLuminance
            && regionPrograms->toneMapMergedWeighted && navigationPrograms->toneMapRegion;
        if (!programs) hv::logWarning("GPU image generation: a compute program could not be made.");
        if (programs && createBuffers()) return true;
    } catch (const std::exception& e) {
        hv::logWarning("GPU image generation: %s", e.what());
    } catch (...) {
        hv::logWarning("GPU image generation: unknown error");
    }
    release();
    return false;
}

bool QsiGpu::createBuffers()
{
    const uint32_t pixels = resolution.x * resolution.y;
    bool made = output.create(context, pixels * 3, kGpuAccessTransferBoth);
    made = denoiseInput.create(context, pixels * 3, kGpuAccessTransferBoth) && made;
    made = output2x2.create(context, resolution2x2.x * resolution2x2.y * 3, kGpuAccessTransferBoth) && made;
    if (!made) return false;
    if (!weights.create(context, 4, 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
        return false;
    weights.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    clearOutput();
    return true;
}

void QsiGpu::clearOutput()
{
    if (output.host.mapped) std::memset(output.host.mapped, 0, uint64_t(output.count) * 4);
    output.device.fillFloat(0.0f);
    if (weights.mapped) std::memset(weights.mapped, 0, 64);
}

void QsiGpu::release()
{
    for (GpuMirroredBuffer* buffer : {&output, &denoiseInput, &output2x2}) {
        buffer->destroyDevice();
        buffer->host.unmap();
    }
    weights.unmap();
    denoisePrograms.reset();
    finishPrograms.reset();
    regionPrograms.reset();
    navigationPrograms.reset();
    resolution = {0, 0};
    resolution2x2 = {0, 0};
}

bool QsiGpu::ready() const
{
    return !failed && navigationPrograms && output.device.buffer && output.host.mapped;
}

void QsiGpu::run(ComputeProgram& program, const void* push, uint32_t items)
{
    if (!program.run(push, ComputeProgram::groupCount(items, program.localSize1d), 1)) failed = true;
}

void QsiGpu::fillImage(Vector2d<float3, true>& image)
{
    if (!image.data || image.data == output.host.mapped) return;
    const uint64_t pixels = std::min<uint64_t>(uint64_t(image.width) * image.height, output.count / 3);
    std::memcpy(image.data, output.host.mapped, pixels * sizeof(float3));
}

void QsiGpu::putWeights(const float weights4x4[16]) { std::memcpy(weights.mapped, weights4x4, 64); }

void QsiGpu::toneMapFull(
    ComputeProgram& program, GpuMirroredBuffer& target, const ToneBlock& tone, float factor)
{
    bindBuffers(program, target, *denoisePrograms->xyz, *denoisePrograms->merged);
    const FullBlock push {tone, resolution, factor};
    run(program, &push, resolution.x * resolution.y);
    target.readBack();
}

void QsiGpu::toneMapForDenoise(const ToneBlock& tone, bool, float factor)
{
    if (ready()) toneMapFull(*denoisePrograms->toneMapMergedFull, denoiseInput, tone, factor);
}

void QsiGpu::toneMapSubpixelsForDenoise(const ToneBlock& tone, bool, float factor)
{
    if (ready()) toneMapFull(*denoisePrograms->toneMapSubpixels, output2x2, tone, factor);
}

void QsiGpu::finishFrom(ComputeProgram& program, GpuMirroredBuffer& input, Vector2d<float3, true>& image,
    const float weights4x4[16])
{
    input.upload();
    putWeights(weights4x4);
    bindBuffers(program, output, input, weights);
    run(program, &resolution, resolution.x * resolution.y);
    output.readBack();
    fillImage(image);
}

void QsiGpu::finishDenoised(Vector2d<float3, true>& image, const float weights4x4[16], bool)
{
    if (ready()) finishFrom(*finishPrograms->clampRgb, denoiseInput, image, weights4x4);
}

void QsiGpu::finishDenoisedSubpixels(Vector2d<float3, true>& image, const float weights4x4[16], bool)
{
    if (ready()) finishFrom(*finishPrograms->downsampleWeighted, output2x2, image, weights4x4);
}

void QsiGpu::runRegion(ComputeProgram& program, const ToneBlock& tone, float factor)
{
    const uint2 size {regionEnd.x - regionBegin.x, regionEnd.y - regionBegin.y};
    const RegionBlock push {tone, resolution, size, regionBegin, regionEnd, factor};
    run(program, &push, size.x * size.y);
}

void QsiGpu::toneMapRegionAverage(Vector2d<float3, true>& image, const ToneBlock& tone, bool, float factor)
{
    if (!ready()) return;
    ComputeProgram& program = *regionPrograms->toneMapMergedAverage;
    bindBuffers(program, output, *regionPrograms->xyz, *regionPrograms->merged);
    runRegion(program, tone, factor);
    output.readBack();
    fillImage(image);
}

void QsiGpu::toneMapRegionWeighted(
    Vector2d<float3, true>& image, const float weights4x4[16], const ToneBlock& tone, bool, float factor)
{
    if (!ready()) return;
    putWeights(weights4x4);
    ComputeProgram& program = *regionPrograms->toneMapMergedWeighted;
    bindBuffers(program, output, *regionPrograms->xyz, *regionPrograms->merged, weights);
    runRegion(program, tone, factor);
    output.readBack();
    fillImage(image);
}

void QsiGpu::toneMapNavigation(const ToneBlock& tone, bool, float factor)
{
    if (!ready()) return;
    bindBuffers(*navigationPrograms->toneMapRegion, output, *navigationPrograms->xyz);
    runRegion(*navigationPrograms->toneMapRegion, tone, factor);
}

void QsiGpu::toneMapRegionLuminance(
    GpuDeviceBuffer* target, GpuDeviceBuffer& luminance, const ToneBlock& tone, bool, float factor)
{
    if (!ready()) return;
    ComputeProgram& program = *regionPrograms->toneMapLuminance;
    bindBuffers(program, target ? *target : output.device, *regionPrograms->xyz, luminance);
    runRegion(program, tone, factor);
}

void QsiGpu::toneMapForDenoise(const Tonemapping& tonemapping, bool wait, float factor)
{
    toneMapForDenoise(toneBlockFor(tonemapping), wait, factor);
}

void QsiGpu::toneMapSubpixelsForDenoise(const Tonemapping& tonemapping, bool wait, float factor)
{
    toneMapSubpixelsForDenoise(toneBlockFor(tonemapping), wait, factor);
}

void QsiGpu::toneMapRegionAverage(
    Vector2d<float3, true>& image, const Tonemapping& tonemapping, bool wait, float factor)
{
    toneMapRegionAverage(image, toneBlockFor(tonemapping), wait, factor);
}

void QsiGpu::toneMapRegionWeighted(Vector2d<float3, true>& image, const float weights4x4[16],
    const Tonemapping& tonemapping, bool wait, float factor)
{
    toneMapRegionWeighted(image, weights4x4, toneBlockFor(tonemapping), wait, factor);
}

void QsiGpu::toneMapNavigation(const Tonemapping& tonemapping, bool wait, float factor)
{
    toneMapNavigation(toneBlockFor(tonemapping), wait, factor);
}

} // namespace hv::didod::qsi
