// The solver's GPU path: the image operations and buffer-clear program made at preparation on the
// engine's context, the staging ring's records as views on the mapped sample and index slots, the
// ring drained into the GPU accumulation, the merge on the GPU, and the copies back for what reads
// the accumulation on the processor.

#include <algorithm>
#include <cstring>
#include <new>

#include "didod/core/gpu/QsiGpu.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "hv_core/log/Log.h"

namespace hv::didod::ziziro::cpu {

bool Solver::gpuWanted(uint32_t liveLights) const
{
    bool const setting = !settings.isNullHandle() && settings["useGpu"].asBool(false, nullptr);
    return setting && gpuAvailable && !gpuFailed && liveLights == 0
        && vulkan.device.logicalDevice != VK_NULL_HANDLE;
}

bool Solver::prepareGpu(uint32_t width, uint32_t height)
{
    releaseGpuState();
    gpuImageOps.reset(new (std::nothrow) GpuImageOps(&vulkan));
    gpuClear.reset(new (std::nothrow) GpuClearProgram(&vulkan));
    bool const ready = gpuImageOps && gpuClear && gpuImageOps->setup(kGpuBatchCapacity, width, height)
        && gpuClear->create();
    if (!ready) {
        hv::logWarning(
            "The GPU image operations could not be set up; the render continues on the processor.");
        gpuFailed = true;
        releaseGpuState();
        return false;
    }
    static_assert(sizeof(StagingEntry) == sizeof(GpuSampleRecord) && kStagingRecords == kGpuSlotCount
        && kStagingCapacity == kGpuBatchCapacity);
    for (uint32_t i = 0; i < kStagingRecords; ++i) {
        StagingRecord& record = stagingRing.records[i];
        record.entries = reinterpret_cast<StagingEntry*>(gpuImageOps->sampleSlots[i]);
        record.sides = gpuImageOps->indexSlots[i];
        record.users = 0;
        record.fill = 0;
    }
    stagingRing.current = 0;
    gpuRingRead = 0;
    return true;
}

void Solver::prepareGpuRegion()
{
    GpuImageOps* const ops = gpuImageOps.get();
    if (!ops || ops->failed) return;
    ops->setRegion({regionX, regionY}, {regionEndX, regionEndY});
    if (renderImage.gpu) renderImage.gpu->setRegion({regionX, regionY}, {regionEndX, regionEndY});
    if (previewLevels.dims() == ops->size && !previewLevels.empty())
        ops->uploadIterationMap(reinterpret_cast<uint32_t const*>(previewLevels.data));
}

void Solver::startGpuNavigation()
{
    GpuImageOps* const ops = gpuImageOps.get();
    gpuAccumulation = ops && !ops->failed && gpuClear && !gpuClear->failed && renderImage.gpu;
    if (!gpuAccumulation) return;
    // The accumulation restarts: the XYZ image cleared on the device, the ring emptied.
    gpuClear->clear(ops->xyz.device.descriptor, ops->xyz.count);
    for (StagingRecord& record : stagingRing.records) record.fill = 0;
    __atomic_store_n(&stagingRing.current, 0u, __ATOMIC_SEQ_CST);
    gpuRingRead = 0;
    gpuSamplesDrained = 0;
}

void Solver::gpuNavigationPicture(
    Tonemapping const& tonemapping, hv::String const& colourSpace, uint2 offset, uint2 size, float exposure)
{
    GpuImageOps* const ops = gpuImageOps.get();
    qsi::QsiGpu* const side = renderImage.gpu.get();
    if (!ops || !side) return;
    if (renderImage.gpuGenerates(tonemapping, qsi::EnumTonemappingMode::Clamped)) {
        renderImage.generateImageGpu(tonemapping, exposure);
    } else {
        // A tone curve the GPU cannot apply: the sampled pixels on the processor, then on to the device
        // for the reconstruction.
        pullGpuImages();
        renderImage.generateImageFromIPR_CPU(false, colourSpace, tonemapping, phaseTracker.phaseIterations,
            accumulation, offset, size, exposure);
        side->output.upload();
    }
    ops->reconstruct(side->output, phaseTracker.phaseIterations);
    renderImage.downloadPicture();
    renderImage.generateImageRgba8(colourSpace, nullptr, true);
}

void Solver::startGpuAccumulation()
{
    GpuImageOps* const ops = gpuImageOps.get();
    gpuAccumulation = ops && !ops->failed && renderImage.gpu;
    if (!gpuAccumulation) return;
    ops->clearAccumulation();
    for (StagingRecord& record : stagingRing.records) record.fill = 0;
    __atomic_store_n(&stagingRing.current, 0u, __ATOMIC_SEQ_CST);
    gpuRingRead = 0;
    gpuSamplesDrained = 0;
}

uint64_t Solver::drainGpuRing(bool cycleDone)
{
    GpuImageOps* const ops = gpuImageOps.get();
    if (!gpuAccumulation || !ops || ops->failed) return 0;
    bool const production = pixelSource.phase != 0;
    uint64_t handed = 0;
    for (uint32_t step = 0; step < kStagingRecords; ++step) {
        uint32_t const read = gpuRingRead;
        uint32_t const write = __atomic_load_n(&stagingRing.current, __ATOMIC_SEQ_CST);
        StagingRecord& record = stagingRing.records[read];
        uint32_t const fill = __atomic_load_n(&record.fill, __ATOMIC_SEQ_CST);
        // The record being filled stays with the render threads until their cycle is over: a thread
        // may join it at any moment.
        if (fill == 0 || (read == write && !cycleDone)
            || __atomic_load_n(&record.users, __ATOMIC_SEQ_CST) != 0)
            break;
        uint32_t const n = std::min(fill, kStagingCapacity);
        if (production)
            ops->addSamplesProduction(n, read);
        else
            ops->addSamplesBasic(n, read);
        handed += n;
        if (read != write) gpuRingRead = (read + 1) % kStagingRecords;
        // The slot's upload has finished: the render threads may fill it again.
        __atomic_store_n(&record.fill, 0u, __ATOMIC_SEQ_CST);
        if (read == write) break;
    }
    gpuSamplesDrained += handed;
    return handed;
}

void Solver::mergeGpu()
{
    GpuImageOps* const ops = gpuImageOps.get();
    if (!ops || ops->failed) return;
    float const monGiniFactor = phaseTracker.phase == Phase::PRODUCTION_WARMUP ? 0.0f : 1.0f;
    ops->computeGiniMeasure(monGiniFactor);
    if (monGiniFactor > 0.0f) {
        uint32_t const iterations = phaseTracker.productionIterations;
        ops->removeOutliers(iterations > 8 ? iterations - 8 : 0);
    }
}

void Solver::pullGpuImages()
{
    GpuImageOps* const ops = gpuImageOps.get();
    if (!gpuAccumulation || !ops || ops->failed) return;
    auto pull = [](GpuMirroredBuffer& buffer, void* target, uint64_t bytes) {
        if (!target || uint64_t(buffer.count) * 4 != bytes) return;
        buffer.readBack();
        std::memcpy(target, buffer.host.mapped, bytes);
    };
    pull(ops->xyz, accumulation.data, accumulation.elementCount() * sizeof(float3));
    // The GPU keeps its luminance buffers per cell; the processor's hold a pixel's four cells.
    for (uint32_t k = 0; k < kIlluminanceImages; ++k) {
        GpuMirroredBuffer& buffer = ops->luminances[k];
        ImageFloat& image = illuminanceImages[k];
        uint64_t const W = image.width, H = image.height;
        if (image.isEmpty() || uint64_t(buffer.count) != 4 * W * H) continue;
        buffer.readBack();
        float const* c = buffer.hostData<float>();
        if (!c) continue;
        for (uint64_t y = 0; y < H; ++y)
            for (uint64_t x = 0; x < W; ++x) {
                uint64_t const row0 = 2 * y * 2 * W + 2 * x, row1 = row0 + 2 * W;
                image.data[y * W + x] = (c[row0] + c[row1 + 1]) + (c[row0 + 1] + c[row1]);
            }
    }
    pull(ops->mergedLuminance, mergedIlluminance.data, mergedIlluminance.pixelCount() * sizeof(float));
}

} // namespace hv::didod::ziziro::cpu
