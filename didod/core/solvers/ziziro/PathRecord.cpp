// finishPath: a finished camera sample goes into the solver's pixel buffers (or the GPU staging ring)
// and its slot back to the free queue.

#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"

namespace hv::didod::ziziro::cpu {

void finishPath(Solver& solver, Thread& thread, uint32_t slot)
{
    PathSlotBlock& b = *thread.pathSlots;
    PathSlot& p = b.slots[slot];
    SampleValue const v = checkedSample(p.xyz[0], p.xyz[1], p.xyz[2]);
    uint32_t const phase = solver.pixelSource.phase;
    bool const gpu = solver.gpuAccumulation;
    if (gpu) {
        uint32_t const pixel = phase == 0 ? uint32_t(p.pixelX2 / 2u) | (uint32_t(p.pixelY2 / 2u) << 16)
                                          : uint32_t(p.pixelX2) | (uint32_t(p.pixelY2) << 16);
        recordSampleGpu(solver.stagingRing, thread.staging, StagingEntry {v.x, v.y, v.z, pixel},
            phase == 0 ? uint8_t(0xFF) : p.buffer, &solver.abortRender);
    } else if (phase == 0) {
        ImageFloat3& xyz = solver.accumulation;
        if (xyz.data && p.pixelIndex < uint64_t(xyz.width) * xyz.height)
            writePhase0Pixel(reinterpret_cast<float*>(xyz.data), solver.phase0FillTable,
                solver.phase0FillEntries, p.pixelIndex, &v);
    }
    // The denoiser's guides stay on the processor on both paths.
    if (phase != 0 && (gpu || p.targetXyz)) {
        SampleTargets t;
        t.xyz = gpu ? nullptr : p.targetXyz;
        t.luminance = gpu ? nullptr : p.targetLuminance;
        t.cellLuminance = gpu ? nullptr : p.targetCellLuminance;
        Qsi& image = solver.renderImage;
        if (image.albedoSum.data && image.normalSum.data && p.pixelX2 < image.albedoSum.width
            && p.pixelY2 < image.albedoSum.height && image.normalSum.width == image.albedoSum.width
            && image.normalSum.height == image.albedoSum.height) {
            uint64_t const cell = uint64_t(p.pixelY2) * image.albedoSum.width + p.pixelX2;
            t.guideA = &image.albedoSum.data[cell].x.bits;
            t.guideB = &image.normalSum.data[cell].x.bits;
        }
        finishGuides(p);
        accumulateSample(t, v, p.guideAlbedo, p.guideNormal);
    }
    b.push(kFreeQueue, slot);
}

} // namespace hv::didod::ziziro::cpu
