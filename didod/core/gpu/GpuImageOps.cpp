// The solver's GPU image operations: set-up, clearing, teardown and the dispatches.
#include "didod/core/gpu/GpuImageOps.h"

#include <cstring>
#include <exception>
#include <new>

#include "didod/core/color/Ciecam02.h"
#include "didod/core/gpu/ComputeProgram.h"
#include "didod/core/gpu/GpuBuffer.h"
#include "didod/core/gpu/VulkanContext.h"
#include "hv_core/log/Log.h"

namespace hv::didod::ziziro {

namespace {

uint32_t floatBits(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, 4);
    return word;
}

} // namespace

Cam16Block defaultCam16Block()
{
    const Ciecam02& model = defaultCiecam02;
    const float values[13] = {model.surroundF, model.flRoot, model.surroundC, model.surroundNc,
        model.adaptation[0], model.adaptation[1], model.adaptation[2], model.fl, model.n, model.z, model.nbb,
        model.ncb, model.aw};
    Cam16Block block {};
    std::memcpy(block.words, values, sizeof(values));
    return block;
}

GpuImageOps::GpuImageOps(VulkanContext* owner) : context(owner)
{
    weights.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

GpuImageOps::~GpuImageOps() { release(); }

bool GpuImageOps::setup(uint32_t capacity, uint32_t width, uint32_t height)
{
    try {
        release();
        batchCapacity = capacity;
        size = {width, height};
        size2x2 = {2 * width, 2 * height};
        regionSize = size;
        regionBegin = {0, 0};
        regionEnd = size;
        if (!context || !context->device.logicalDevice) return false;
        if (uint64_t(width) * height * 4 > UINT32_MAX || uint64_t(capacity) * 4 > UINT32_MAX) {
            hv::logWarning(
                "GPU image operations: %u x %u pixels are more than the GPU buffers hold.", width, height);
            return false;
        }
        if (!createPrograms()) {
            hv::logWarning("GPU image operations: a compute program could not be made.");
            release();
            return false;
        }
        if (!createBuffers()) release();
        return !failed;
    } catch (const std::exception& e) {
        hv::logWarning("GPU image operations: %s", e.what());
    } catch (...) {
        hv::logWarning("GPU image operations: unknown error");
    }
    release();
    return false;
}

bool GpuImageOps::createPrograms()
{
    VulkanContext& c = *context;
    outlierPrograms = std::make_unique<GpuOutlierPrograms>(GpuOutlierPrograms {this});
    outlierPrograms->giniMeasure
        = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::GiniMeasure, 12, 11, 2));
    outlierPrograms->removeOutliers
        = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::RemoveOutliers, 12, 12, 2));
    outlierPrograms->dualIlluminances
        = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::DualIlluminances, 16, 12, 2));
    basicAdd = std::make_unique<GpuBasicAddProgram>(GpuBasicAddProgram {this});
    basicAdd->addSamples
        = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::AddSamplesBasic, 16, 2));
    productionAdd = std::make_unique<GpuProductionAddProgram>(GpuProductionAddProgram {this});
    productionAdd->addSamples = ComputeProgramPtr(makeBuiltinProgram(c,
        c.atomicFloat ? BuiltinComputeShader::AddSamplesProductionAtomic
                      : BuiltinComputeShader::AddSamplesProductionCas,
        16, 12));
    errorPrograms = std::make_unique<GpuErrorPrograms>(GpuErrorPrograms {this});
    errorPrograms->okLab = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ErrorOkLab, 12, 3));
    errorPrograms->cam16Ucs
        = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ErrorCam16Ucs, 76, 3));
    reconstructProgram = std::make_unique<GpuReconstructProgram>(GpuReconstructProgram {this});
    reconstructProgram->reconstruct
        = ComputeProgramPtr(makeBuiltinProgram(c, BuiltinComputeShader::ReconstructBSpline, 36, 2, 2));
    return outlierPrograms->giniMeasure && outlierPrograms->removeOutliers
        && outlierPrograms->dualIlluminances && basicAdd->addSamples && productionAdd->addSamples
        && errorPrograms->okLab && errorPrograms->cam16Ucs && reconstructProgram->reconstruct;
}

bool GpuImageOps::createBuffers()
{
    failed = false;
    const uint32_t pixels = size.x * size.y;
    const uint32_t subpixels = size2x2.x * size2x2.y;
    auto fail = [this]() {
        failed = true;
        return false;
    };
    for (uint32_t i = 0; i < kGpuSlotCount; ++i) {
        if (!sampleSlotBuffers[i].create(context, batchCapacity * 4, kGpuAccessTransferBoth)) return fail();
        if (!indexSlotBuffers[i].create(context, batchCapacity, kGpuAccessTransferBoth)) return fail();
    }
    if (!mergedLuminance.create(context, subpixels, kGpuAccessTransferBoth)) return fail();
    if (!outlierMeasure.create(context, subpixels, kGpuAccessTransferBoth)) return fail();
    for (GpuMirroredBuffer& luminance : luminances)
        if (!luminance.create(context, subpixels, kGpuAccessTransferBoth)) return fail();
    if (!sampleCounts.create(context, pixels, kGpuAccessTransferBoth)) return fail();
    if (!xyz.create(context, 3 * pixels, kGpuAccessTransferBoth)) return fail();
    const uint32_t deviceAccess = kGpuAccessStorage | kGpuAccessTransferBoth;
    if (!errorR.create(context, pixels, deviceAccess, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) return fail();
    if (!dualA.create(context, pixels, deviceAccess, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) return fail();
    if (!dualB.create(context, pixels, deviceAccess, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT)) return fail();
    if (!spareCounts.create(context, pixels, deviceAccess, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
        return fail();
    if (!mergedBefore.create(context, subpixels, deviceAccess, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
        return fail();
    if (!iterationMap.create(context, pixels, kGpuAccessTransferBoth)) return fail();
    if (!weights.create(context, 4, 16, gpuUsageOfAccess(kGpuAccessUniform | kGpuAccessTransferDst),
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT))
        return fail();
    weights.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    for (uint32_t i = 0; i < kGpuSlotCount; ++i) {
        sampleSlots[i] = sampleSlotBuffers[i].hostData<GpuSampleRecord>();
        indexSlots[i] = indexSlotBuffers[i].hostData<uint8_t>();
    }
    return true;
}

void GpuImageOps::release()
{
    outlierPrograms.reset();
    basicAdd.reset();
    productionAdd.reset();
    errorPrograms.reset();
    reconstructProgram.reset();
    for (uint32_t i = 0; i < kGpuSlotCount; ++i) {
        luminances[i].destroy();
        sampleSlotBuffers[i].destroy();
        indexSlotBuffers[i].destroy();
        sampleSlots[i] = nullptr;
        indexSlots[i] = nullptr;
    }
    for (GpuMirroredBuffer* buffer : {&sampleCounts, &xyz, &iterationMap, &mergedLuminance, &outlierMeasure})
        buffer->destroy();
    for (GpuDeviceBuffer* buffer : {&dualA, &dualB, &errorR, &spareCounts, &mergedBefore}) buffer->destroy();
    weights.destroy();
    failed = true;
}

void GpuImageOps::clearAccumulation()
{
    if (failed) return;
    for (GpuMirroredBuffer& luminance : luminances) {
        std::memset(luminance.host.mapped, 0, uint64_t(luminance.count) * 4);
        luminance.device.fillUint(0);
    }
    std::memset(sampleCounts.host.mapped, 0, uint64_t(sampleCounts.count) * 4);
    sampleCounts.device.fillUint(0);
    std::memset(xyz.host.mapped, 0, uint64_t(xyz.count) * 4);
    xyz.device.fillFloat(0.0f);
    errorR.fillFloat(0.0f);
    spareCounts.fillUint(0);
    std::memset(weights.mapped, 0, 64);
}

void GpuImageOps::uploadIterationMap(const uint32_t* iterations)
{
    if (failed || !iterations) return;
    std::memcpy(iterationMap.host.mapped, iterations, uint64_t(size.x) * size.y * 4);
    iterationMap.upload();
}

void GpuImageOps::run(ComputeProgram* program, const void* pushConstants, uint32_t groupsX, uint32_t groupsY)
{
    if (!program->run(pushConstants, groupsX, groupsY)) failed = true;
}

void GpuImageOps::bindLuminanceStatistics(ComputeProgram& program, uint32_t first)
{
    for (uint32_t k = 0; k < kGpuSlotCount; ++k) bindBuffer(program, first + k, luminances[k]);
    bindBuffer(program, first + kGpuSlotCount, sampleCounts);
}

void GpuImageOps::addSamplesBasic(uint32_t n, uint32_t slot)
{
    if (failed || slot >= kGpuSlotCount) return;
    n = n < batchCapacity ? n : batchCapacity;
    sampleSlotBuffers[slot].upload();
    ComputeProgram& program = *basicAdd->addSamples;
    bindBuffer(program, 0, xyz);
    bindBuffer(program, 1, sampleSlotBuffers[slot]);
    const uint32_t push[4] = {size.x, size.y, n, 0};
    run(&program, push, ComputeProgram::groupCount(n, program.localSize1d), 1);
}

void GpuImageOps::addSamplesProduction(uint32_t n, uint32_t slot)
{
    if (failed || slot >= kGpuSlotCount) return;
    n = n < batchCapacity ? n : batchCapacity;
    sampleSlotBuffers[slot].upload();
    indexSlotBuffers[slot].upload();
    ComputeProgram& program = *productionAdd->addSamples;
    bindLuminanceStatistics(program, 0);
    bindBuffer(program, 9, xyz);
    bindBuffer(program, 10, sampleSlotBuffers[slot]);
    bindBuffer(program, 11, indexSlotBuffers[slot]);
    const uint32_t push[4] = {size.x, size.y, n, 0};
    run(&program, push, ComputeProgram::groupCount(n, program.localSize1d), 1);
}

void GpuImageOps::computeGiniMeasure(float monGiniFactor)
{
    if (failed) return;
    ComputeProgram& program = *outlierPrograms->giniMeasure;
    bindBuffer(program, 0, mergedLuminance);
    bindBuffer(program, 1, outlierMeasure);
    bindLuminanceStatistics(program, 2);
    const uint32_t push[3] = {size2x2.x, size2x2.y, floatBits(monGiniFactor)};
    run(&program, push, ComputeProgram::groupCount(size2x2.x, 16), ComputeProgram::groupCount(size2x2.y, 16));
}

void GpuImageOps::removeOutliers(uint32_t productionIterations)
{
    if (failed) return;
    copyBufferOnce(
        *context, mergedLuminance.device.buffer, mergedBefore.buffer, uint64_t(mergedLuminance.count) * 4);
    ComputeProgram& program = *outlierPrograms->removeOutliers;
    bindBuffer(program, 0, mergedLuminance);
    bindBuffer(program, 1, outlierMeasure);
    bindLuminanceStatistics(program, 2);
    bindBuffer(program, 11, mergedBefore);
    const uint32_t push[3] = {size2x2.x, size2x2.y, floatBits(static_cast<float>(productionIterations))};
    run(&program, push, ComputeProgram::groupCount(size2x2.x, 16), ComputeProgram::groupCount(size2x2.y, 16));
}

void GpuImageOps::reconstruct(GpuMirroredBuffer& rgb, uint32_t iteration)
{
    if (failed) return;
    ComputeProgram& program = *reconstructProgram->reconstruct;
    bindBuffer(program, 0, rgb);
    bindBuffer(program, 1, iterationMap);
    const uint32_t push[9] = {size.x, size.y, regionSize.x, regionSize.y, regionBegin.x, regionBegin.y,
        regionEnd.x, regionEnd.y, iteration};
    run(&program, push, ComputeProgram::groupCount(regionSize.x, 16),
        ComputeProgram::groupCount(regionSize.y, 16));
}

void GpuImageOps::computeDualIlluminances()
{
    if (failed) return;
    ComputeProgram& program = *outlierPrograms->dualIlluminances;
    bindBuffer(program, 0, errorR);
    bindBuffer(program, 1, dualA);
    bindBuffer(program, 2, dualB);
    bindLuminanceStatistics(program, 3);
    const uint32_t push[4] = {size.x, size.y, size2x2.x, size2x2.y};
    run(&program, push, ComputeProgram::groupCount(size.x, 16), ComputeProgram::groupCount(size.y, 16));
}

void GpuImageOps::runError(
    ComputeProgram* program, const void* pushConstants, GpuDeviceBuffer& a, GpuDeviceBuffer& b)
{
    bindBuffer(*program, 0, errorR);
    bindBuffer(*program, 1, a);
    bindBuffer(*program, 2, b);
    run(program, pushConstants, ComputeProgram::groupCount(size.x * size.y, program->localSize1d), 1);
}

void GpuImageOps::computeErrorOkLab(GpuDeviceBuffer& a, GpuDeviceBuffer& b, bool initialised)
{
    if (failed) return;
    const uint32_t push[3] = {size.x, size.y, initialised ? 1u : 0u};
    runError(errorPrograms->okLab.get(), push, a, b);
}

void GpuImageOps::computeErrorCam16Ucs(GpuDeviceBuffer& a, GpuDeviceBuffer& b, bool initialised)
{
    if (failed) return;
    uint32_t push[19];
    const Cam16Block block = defaultCam16Block();
    std::memcpy(push, block.words, 64);
    push[16] = size.x;
    push[17] = size.y;
    push[18] = initialised ? 1u : 0u;
    runError(errorPrograms->cam16Ucs.get(), push, a, b);
}

} // namespace hv::didod::ziziro
