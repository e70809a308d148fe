#pragma once
// The path-tracing engine's image accumulation on the GPU: sample slots the render threads write
// through mapped memory, the accumulated XYZ image, per-pixel sample counts, eight sub-pixel
// luminance buffers, outlier statistics, the first-sample iteration map, and the programs that
// add batches, measure and remove outliers, reconstruct unsampled pixels and compare images.
// Every operation has finished its GPU work when it returns; after a failed submission the
// object is failed and does nothing more.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/gpu/GpuBuffers.h"
#include "didod/core/gpu/GpuImageRegion.h"

namespace hv::didod {

struct ComputeProgram;
struct VulkanContext;

// One 16-byte sample record: XYZ, then x in bits 0-15 and y in bits 16-31 (0xFFFFFFFF: no pixel).
struct GpuSampleRecord {
    float x, y, z;
    uint32_t coords;
};
static_assert(sizeof(GpuSampleRecord) == 16);

namespace ziziro {

constexpr uint32_t kGpuSlotCount = 8;
constexpr uint32_t kGpuBatchCapacity = 0x40000;

// The 16 words of the CAM16 viewing conditions the colour-difference shader reads: the shared
// model's 13 values from the surround factor to Aw, then three zero words.
struct Cam16Block {
    float words[16];
};
Cam16Block defaultCam16Block();

struct GpuImageOps : GpuImageRegion {
    // Program holders: the owner and its programs, deleted with the holder.
    struct GpuOutlierPrograms {
        GpuImageOps* owner = nullptr;
        ComputeProgramPtr giniMeasure {}, removeOutliers {}, dualIlluminances {};
    };
    struct GpuBasicAddProgram {
        GpuImageOps* owner = nullptr;
        ComputeProgramPtr addSamples {};
    };
    struct GpuProductionAddProgram {
        GpuImageOps* owner = nullptr;
        ComputeProgramPtr addSamples {};
    };
    struct GpuErrorPrograms {
        GpuImageOps* owner = nullptr;
        ComputeProgramPtr okLab {}, cam16Ucs {};
    };
    struct GpuReconstructProgram {
        GpuImageOps* owner = nullptr;
        ComputeProgramPtr reconstruct {};
    };

    explicit GpuImageOps(VulkanContext* context);
    GpuImageOps(const GpuImageOps&) = delete;
    GpuImageOps& operator=(const GpuImageOps&) = delete;
    ~GpuImageOps();

    // Programs and buffers for a w x h image and batches of batchCapacity samples. False when a
    // buffer or program cannot be made (logged; nothing is left behind and no exception leaves).
    bool setup(uint32_t batchCapacity, uint32_t width, uint32_t height);
    bool createBuffers();
    void release();
    // Zeroes the XYZ image, sample counts, luminance buffers, error buffer and spare counts.
    void clearAccumulation();
    // Copies the per-pixel first-sample iterations (w x h) into the iteration map and uploads it.
    void uploadIterationMap(const uint32_t* iterations);

    // The dispatches. n is clamped to the batch capacity.
    void addSamplesBasic(uint32_t n, uint32_t slot);
    void addSamplesProduction(uint32_t n, uint32_t slot);
    void computeGiniMeasure(float monGiniFactor);
    void removeOutliers(uint32_t productionIterations);
    void reconstruct(GpuMirroredBuffer& rgb, uint32_t iteration);
    void computeDualIlluminances();
    void computeErrorOkLab(GpuDeviceBuffer& a, GpuDeviceBuffer& b, bool initialised);
    void computeErrorCam16Ucs(GpuDeviceBuffer& a, GpuDeviceBuffer& b, bool initialised);

    bool failed = true;
    GpuSampleRecord* sampleSlots[kGpuSlotCount] {};
    uint8_t* indexSlots[kGpuSlotCount] {};
    GpuMirroredBuffer luminances[kGpuSlotCount];
    GpuMirroredBuffer sampleCounts;
    GpuMirroredBuffer xyz;
    GpuMirroredBuffer sampleSlotBuffers[kGpuSlotCount];
    GpuMirroredBuffer indexSlotBuffers[kGpuSlotCount];
    GpuMirroredBuffer iterationMap;
    GpuMirroredBuffer mergedLuminance;
    GpuMirroredBuffer outlierMeasure;
    GpuDeviceBuffer dualA;
    GpuDeviceBuffer dualB;
    GpuDeviceBuffer errorR;
    GpuDeviceBuffer spareCounts;
    // The merged luminance as it was before an outlier pass: the pass reads neighbours from it.
    GpuDeviceBuffer mergedBefore;
    GpuHostBuffer weights;
    std::unique_ptr<GpuOutlierPrograms> outlierPrograms;
    std::unique_ptr<GpuBasicAddProgram> basicAdd;
    std::unique_ptr<GpuProductionAddProgram> productionAdd;
    std::unique_ptr<GpuErrorPrograms> errorPrograms;
    std::unique_ptr<GpuReconstructProgram> reconstructProgram;
    uint2 size {0, 0};
    uint2 size2x2 {0, 0};
    uint32_t batchCapacity = 0;
    VulkanContext* context = nullptr;

private:
    bool createPrograms();
    void bindLuminanceStatistics(ComputeProgram& program, uint32_t first);
    void run(ComputeProgram* program, const void* pushConstants, uint32_t groupsX, uint32_t groupsY);
    void runError(ComputeProgram* program, const void* pushConstants, GpuDeviceBuffer& a, GpuDeviceBuffer& b);
};

} // namespace ziziro

} // namespace hv::didod
