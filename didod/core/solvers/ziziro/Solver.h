#pragma once
// The path tracer's solver object: the node handles it reads its settings from, its pool of render
// threads, the per-pixel accumulation images, the sampler tables, timers, phase tracker and engine
// settings, the statistics, the progress estimate, the render image and the render passes; plus the
// per-render constants the render threads read.
//
// No solver-wide lock: the render threads touch shared members only between the pool's start and
// completion signals; the control thread touches them only while the render threads are idle.
// Allocated 32-byte aligned (SIMD records inside).

#include <cfloat>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/solvers/Engine.h"
#include "didod/core/solvers/ziziro/EngineSettings.h"
#include "didod/core/solvers/ziziro/HaltonSampleTables.h"
#include "didod/core/solvers/ziziro/Passes.h"
#include "didod/core/solvers/ziziro/PhaseTracker.h"
#include "didod/core/solvers/ziziro/ProgressEstimate.h"
#include "didod/core/solvers/ziziro/SamplingGuide.h"
#include "didod/core/solvers/ziziro/Thread.h"
#include "didod/core/solvers/ziziro/Timers.h"
#include "didod/core/solvers/ziziro/ZiziroStatistics.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {
class Instance;
}

namespace hv::didod::ziziro::cpu {

class ZiziroCpuDummy;
struct GpuImageOpsHolder;

// The render image of the path tracer: the denoiser's albedo and normal guides come from the
// render image's own half-precision accumulators when its denoise flag is set.
class Qsi : public hv::didod::qsi::Qsi {
public:
    // Guides at cell (2W x 2H) and pixel (W x H) resolution; the flag is the answer.
    bool prepareDenoiseAuxCells() override;
    bool prepareDenoiseAuxPixels() override;

    bool denoise = false;
};

// The luminance (2W x 2H) and colour (W x H) of one live light, and its multiplier.
struct LiveLightImages {
    ImageFloat luminance;
    ImageFloat3 color;
    float multiplier = 1.0f;
};

// One slot of the GPU splat ring (never filled: no GPU path is enabled).
struct SplatSlot {
    Vector<uint32_t, true> samples;
    Vector<uint32_t, true> pixels;
};

constexpr uint32_t kIlluminanceImages = 8;
constexpr uint32_t kSplatSlots = 8;

class alignas(32) Solver final : public hv::didod::SolverPtCpu<Thread> {
public:
    Solver(bool interactive, hv::didod_sdk::Node settings, hv::didod_sdk::Node beautyPass);
    // Releases the GPU objects, the passes, the render image and the images; then the pool stops and
    // joins every render thread.
    ~Solver() override;

    static void* operator new(size_t size) { return ::operator new(size, std::align_val_t(32)); }
    static void operator delete(void* p) { ::operator delete(p, std::align_val_t(32)); }

    // The control-thread body: the settings snapshot, the one-time start-up, the statistics reset and
    // the camera media search (the render loop itself is not built yet).
    virtual void run();

    // Snapshot of the render settings, at the start of every run.
    void applySettings();
    // Whether the picture about to be made is denoised; read anew at every call.
    bool denoiseWanted(bool atEnd) const;
    // The target noise level, 0 to 10; read anew at every call.
    uint32_t targetNoise() const;

    // One-time start-up: the Vulkan probe (gpuAvailable) and the spectral sample table.
    void initGpuAndSpectra();
    // Releases the GPU image-operation objects (none is ever made) and nulls the three pointers.
    void releaseGpuState();
    // Rebuilds cameraMedia from the centre ray of renderCamera over scene and spacePartition; empty
    // without a scene, camera, partition or instances.
    void findCameraMedia();
    // Resolves the pass bound to passNode into image's picture (over its region pool), then builds the
    // display picture in colourSpace. False, with nothing changed, when no pass belongs to the node or
    // the picture and sample counts do not have one size.
    bool writePass(hv::didod_sdk::Node const& passNode, hv::String colourSpace, Qsi& image);

    bool interactive = false;
    hv::didod_sdk::Node settings;
    hv::didod_sdk::Node beautyPass;

    // The adaptive sampler's guide: `samplingGuide.vPixelsAlive` holds the pixels still refined (empty:
    // converged), `samplingGuide.sensorNoise` the per-pixel noise estimate. Seeded once, here.
    guiding::SamplingGuide samplingGuide;

    Vector<SpectralConversion::VectorizedData::Sample, true> spectralSamples;
    ImageFloat illuminanceImages[kIlluminanceImages];
    ImageFloat3 accumulation;
    Vector2d<int32_t, true> previewLevels;
    Vector<LiveLightImages, true> liveLightImages;
    ImageFloat mergedIlluminance;
    ImageFloat3 mergedColor;

    // ---- per-render constants, set at every render start and read by the render threads ----
    float exposureScale[8] = {};
    uint64_t sceneTables[4] = {};
    float3 viewDirection {0.0f, 0.0f, 1.0f};
    float apertureMeasure = 0.0f;
    float glossyClamp = 1e24f;
    bool renderStart = false; // set at every start
    Timers timers;
    float unitWeights[8] = {};
    float lightPickWeight = 0.0f;
    uint8_t bounceLimits[8] = {};
    uint32_t workCursor = 0;
    uint32_t regionX = 0;
    uint32_t regionY = 0;
    uint32_t regionEndX = 0;
    uint32_t regionEndY = 0;
    uint32_t regionWidth = 0;
    uint32_t regionHeight = 0;
    uint32_t tileRowPixels = 0;
    uint32_t tiledPixelCount = 0;
    // ---- end per-render constants ----

    HaltonSampleTables haltonTables;
    bool startupDone = false;
    uint32_t preparedLiveLights = 0;
    uint32_t preparedThreads = 0;
    uint32_t preparedWidth = 0;
    uint32_t preparedHeight = 0;
    uint32_t preparedRegion = 0;
    bool useGpu = false;
    bool gpuFailed = false;
    bool gpuAvailable = false;
    // GPU image-operation objects: never created (no GPU path is offered).
    GpuImageOpsHolder* gpuImageOps = nullptr;
    GpuImageOpsHolder* gpuClear = nullptr;
    GpuImageOpsHolder* raster = nullptr;
    SplatSlot splatRing[kSplatSlots];
    uint32_t splatRingRead = 0;
    uint32_t splatRingWrite = 0;
    PhaseTracker phaseTracker;
    EngineSettings engineSettings;
    float noiseFactor = 0.0f;
    uint32_t samplesLimit = 0;
    ZiziroStatistics statistics;
    ProgressEstimate progressEstimate;
    Qsi renderImage;
    Passes passes;
    ZiziroCpuDummy* adapter = nullptr; // not owned
    // Instances the camera's centre ray starts inside, innermost first (camera media search).
    Vector<Instance*, true> cameraMedia;

    // ---- integrator: the GPU staging ring the render threads append to, the outer medium ----
    StagingRing stagingRing;
    MediumEntry outerMedium;
    // What the primary stage claims pixel samples from; filled before every pool start.
    PixelSource pixelSource;
    uint8_t abortRender = 0; // read by the render threads at the top of every cycle
    // Phase 0 finishes its level despite an abort when the counter equals the target.
    uint32_t levelCounter = 0;
    uint32_t levelTarget = 0;
    bool gpuAccumulation = false; // never on: the GPU layer refuses CPU devices
    // Phase 0: the current level's fill chains (writePhase0Pixel).
    uint64_t const* phase0FillTable = nullptr;
    uint64_t phase0FillEntries = 0;
    ImageFloat* backgroundCounts = nullptr; // optional, one float per pixel
    float clampLevel = FLT_MAX;             // the firefly clamp level
    bool sampleLights = false;
    // ---- end integrator ----
};

} // namespace hv::didod::ziziro::cpu
