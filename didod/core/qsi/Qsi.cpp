// The render image: buffers, lifecycle, settings and the GPU forwards.
#include "didod/core/qsi/Qsi.h"
#include "didod/core/base/ByteCount.h"

#include <cstring>
#include <exception>

#include "didod/core/qsi/CellKernel.h"
#include "didod/core/gpu/GpuBuffer.h"
#include "didod/core/gpu/QsiGpu.h"
#include "didod/core/gpu/VulkanContext.h"

namespace hv::didod::qsi {

namespace {

// Allocates size elements (the record released first); false when they are not there.
template <class T>
bool allocateArray(Vector2d<T, true>& array, uint2 size)
{
    array.allocate(size);
    return uint64_t(size.x) * size.y == 0 || (array.data && array.width == size.x && array.height == size.y);
}

template <class T>
void zeroArray(Vector2d<T, true>& array)
{
    if (array.data) std::memset(static_cast<void*>(array.data), 0, array.elementCount() * sizeof(T));
}

bool isAlphaMode(hv::String const& mode)
{
    return mode.compareNoCase(hv::String("embedded")) == 0 || mode.compareNoCase(hv::String("separate")) == 0;
}

} // namespace

Qsi::Qsi() = default;

Qsi::~Qsi()
{
    release();
    regionPool.stop();
    // The pool, the noise generator and the grain filter go with their members; the arrays free
    // themselves (views are not freed).
    sampleCounts.release();
}

bool Qsi::prepareDenoiseAuxCells() { return false; }

bool Qsi::prepareDenoiseAuxPixels() { return false; }

bool Qsi::create(
    uint2 resolution, hv::String mode, VulkanContext* context, void* gpuColour, void* gpuLuminance)
{
    release();
    uint32_t const w = resolution.x, h = resolution.y;
    if (context) {
        gpu.reset(new (std::nothrow) QsiGpu(context));
        if (!gpu) return false;
        bool ready = false;
        try {
            ready = gpu->setup(resolution, static_cast<GpuMirroredBuffer*>(gpuColour),
                static_cast<GpuMirroredBuffer*>(gpuLuminance));
        } catch (std::exception const&) {
            ready = false;
        }
        if (!ready) return false;
    }
    alphaMode = mode;
    uint64_t const pixels = uint64_t(w) * h;
    if (pixels > 0xffffffffull) return false;
    if (isAlphaMode(alphaMode) && !allocateArray(alphaSum, resolution)) return false;
    uint64_t const cells = 4 * pixels;
    if (cells > 0xffffffffull) return false;
    uint2 const cellSize {2 * w, 2 * h};
    if (guides && (!allocateArray(albedoSum, cellSize) || !allocateArray(normalSum, cellSize))) return false;
    if (gpu) {
        cellPicture.release();
        if (cellSize.x && cellSize.y) cellPicture.setView(gpu->output2x2.hostData<float3>(), cellSize);
        picture.release();
        if (w && h) picture.setView(gpu->output.hostData<float3>(), resolution);
    } else {
        // The cell picture is the denoiser's input; without it the reconstruction reads the cells'
        // colours straight from the sums.
        cellPicture.release();
        if ((guides && !allocateArray(cellPicture, cellSize)) || !allocateArray(picture, resolution))
            return false;
    }
    if (guides && (!allocateArray(denoiseAlbedo, cellSize) || !allocateArray(denoiseNormal, cellSize)))
        return false;
    if (!allocateArray(displayImage, resolution)) return false;
    // New pictures start black once, so that a region render shows and writes no stale memory
    // outside its region; later pictures keep what earlier ones left there.
    zeroArray(picture);
    zeroArray(cellPicture);
    zeroArray(displayImage);
    clear();
    if (sharpness != 50.0f) {
        sharpness = 50.0f;
        buildReconstructionKernel(reconstructionKernel, 50.0f);
    }
    return true;
}

uint64_t Qsi::bytesFor(uint2 resolution, hv::String const& mode, bool withGuides)
{
    ByteCount const pixels = ByteCount(resolution.x) * resolution.y, cells = 4 * pixels;
    // Per pixel: sampleCounts, picture, displayImage (and alphaSum); per cell with
    // guides: albedoSum, normalSum, cellPicture, denoiseAlbedo, denoiseNormal.
    ByteCount bytes = pixels * (sizeof(uint32_t) + sizeof(float3) + sizeof(Rgba8));
    if (withGuides) bytes += cells * (2 * sizeof(half3) + 3 * sizeof(float3));
    if (isAlphaMode(mode)) bytes += pixels * sizeof(float);
    return bytes.value();
}

void Qsi::releaseGpu()
{
    if (!gpu) return;
    gpu->release();
    gpu.reset();
}

void Qsi::release()
{
    alphaMode = hv::String();
    alphaSum.release();
    albedoSum.release();
    normalSum.release();
    denoiseNormal.release();
    picture.release();
    displayImage.release();
    releaseGpu();
    cellPicture.release();
    denoiseAlbedo.release();
}

void Qsi::clear()
{
    zeroArray(alphaSum);
    zeroArray(sampleCounts);
    zeroArray(albedoSum);
    zeroArray(normalSum);
}

void Qsi::setSharpness(float value)
{
    if (value == sharpness) return;
    sharpness = value;
    buildReconstructionKernel(reconstructionKernel, value);
}

void Qsi::buildReconstructionKernel(float (&kernel)[16], float value)
{
    buildCellKernel(kernel, value, KernelNormalisation::MultiplyByReciprocal);
}

void Qsi::setImageNoise(bool enabled, hv::String const& type, float weight, float chromaticity)
{
    noiseSettings.mode = 0;
    if (!(weight > 0.0f) || !enabled) return;
    if (type == hv::String("gaussian")) {
        noiseSettings.mode = 1;
        noiseSettings.gaussianStrength = weight * 0.0625f;
    } else if (type == hv::String("poisson")) {
        noiseSettings.mode = 2;
        noiseSettings.poissonStrength = weight * 0.1875f;
    }
    noiseSettings.chromaticity = chromaticity;
}

void Qsi::setFilmGrain(bool enabled, float radius, float deviation, float chromaticity)
{
    if (enabled)
        grainParams = {radius, deviation, chromaticity};
    else
        grainParams.x = 0.0f;
}

void Qsi::startRegionPool(uint32_t count) { regionPool.start(count, false); }

void Qsi::generateImageGpu(Tonemapping const& tonemapping, float scale)
{
    if (gpu) gpu->toneMapNavigation(tonemapping, true, scale);
}

void Qsi::downloadPicture()
{
    if (!gpu || !gpu->context || !gpu->output.device.buffer || !gpu->output.host.buffer) return;
    copyBufferOnce(
        *gpu->context, gpu->output.device.buffer, gpu->output.host.buffer, uint64_t(gpu->output.count) * 4);
}

} // namespace hv::didod::qsi
