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
#include <memory>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/gpu/ComputeProgram.h"
#include "didod/core/gpu/GpuImageOps.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/lens/QsiCamera.h"
#include "didod/core/qsi/Qsi.h"
#include "didod/core/solvers/Engine.h"
#include "didod/core/solvers/SolverSettings.h"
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
class Tonemapping;
struct ColorGradient;
} // namespace hv::didod

namespace hv::didod::jupiter {
class RasterHost;
} // namespace hv::didod::jupiter

namespace hv::didod::ziziro::cpu {

class ZiziroCpuDummy;
class Solver;

// The job every render thread runs for the whole render; it ends each cycle with waitForWork and
// returns when that returns false.
using RenderJob = void (*)(Solver& solver, Thread& thread);
// The palette of a "falseColor" value: the built-in gradient of that name, else the 256-entry grey ramp.
ColorGradient const& falseColorPalette(hv::String const& name);

using RegionPool = ThreadRegionPoolT<ThreadRegion>;

// Samples per pixel of "samplesLimit" (thousands; at or below 1e-9 none, and the target noise decides).
uint32_t samplesLimitFor(double thousands, uint32_t targetNoise);
// exp(-2.207275 (1 / (1.015 + 0.01 n))^n) in single precision.
float noiseFactorOf(uint32_t targetNoise);

// The render image of the path tracer: the denoiser's albedo and normal guides come from the
// render image's own half-precision accumulators when its denoise flag is set.
class Qsi : public hv::didod::qsi::Qsi {
public:
    // Guides at cell (2W x 2H) and pixel (W x H) resolution; the flag is the answer.
    bool prepareDenoiseAuxCells() override;
    bool prepareDenoiseAuxPixels() override;

    bool denoise = false;
    // The lens-effect state: aperture, lens effects, ND filter, exposure.
    hv::didod::QsiCamera qsiCamera;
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

    // The control-thread body: settings, one-time start-up, preparation, camera media, per-render
    // constants, the main loop, then the end notification (or, when preparation fails, the failure).
    virtual void run();
    // The main loop: limits, navigation, render cycles until a stop or abort, the end sequence.
    // False, with the error reported and no end sequence, when the sampling guide cannot be had.
    bool renderLoop();
    // The main loop's steps: the per-render constants (exposure scale, glossy clamp, bounce limits),
    // the samples limit and noise factor of the target noise, the passes and render image cleared for
    // production (the render threads' count returned), the sampling guide set for the noise target
    // (false when it cannot be had), the accumulators, estimates and stopwatches reset, then the cycles
    // until a stop or abort and the end sequence.
    void setRenderConstants();
    void setSampleTargets(uint32_t noise);
    uint32_t clearProductionBuffers();
    bool startSamplingGuide(uint32_t noise);
    void resetLoopState();
    void runCycles(RegionPool& pool);
    // One cycle: released to the render threads, requests served while it runs, its time counted.
    void runCycle(RegionPool& pool, int64_t& cycleEnd);
    // While a cycle runs: the time limit, once passed, ends it where the render threads are.
    void endCycleAtTimeLimit();
    // The phase step and the samples, time and adaptive limits after a cycle: true when the render
    // ends (`ended` then says why).
    bool cycleEndsRender(RegionPool& pool, double& previousCheck);
    // The progress report after a cycle, and the periodic save once its interval has passed.
    void reportCycle();
    void saveWhenDue(RegionPool& pool);
    // The end sequence: the final pictures and saves, unless a stop came before every pixel of the
    // region held a sample (within the first cycle); a render that is not interactive then saves
    // nothing, keeps the pictures already at its names and counts as not rendered.
    void endRenderLoop(RegionPool& pool, uint32_t noise, uint32_t threads);
    // True when every pixel of the render region holds at least one sample.
    bool everyRegionPixelSampled() const;
    // Brings buffers, passes, tables and render threads into line with the scene, rebuilding only what
    // changed. False (buffers left as they are) when an image or a thread's path slots cannot be had;
    // false before any allocation, with the reason in memoryError, when the machine cannot give the
    // render's bytes (renderBytes). A failed preparation rebuilds every image at the next one.
    bool prepare();
    // Steps of the preparation. What changed since the last one, recorded as prepared.
    struct PreparationChanges {
        bool passes = false, image = false, size = false, region = false, threads = false;
    };
    PreparationChanges preparationChanges(uint2 size, uint4 region, uint32_t threads, bool guides, bool gpu);
    // The images, sampler tables and render image of a render of `size` made anew; false when one
    // cannot be had.
    bool prepareImages(uint2 size, bool guides, bool gpu);
    // The live-light images for L groups (made anew when their number or the size changed), emptied
    // and given their multipliers; false when one cannot be had.
    bool prepareLiveLights(uint32_t L, uint2 size, bool sizeChanged);
    // The render threads started (restart) or their work ranges reset for a new width; false when
    // none could be started or a thread's path slots cannot be had.
    bool prepareRenderThreads(uint32_t threads, uint32_t width, bool restart, bool sizeChanged);
    // The bytes of the per-pixel buffers of a render of `size` (preparation and the render loop's
    // start): images, render image, preview order, the pass nodes of passScene, live-light images,
    // sampling guide.
    uint64_t renderBytes(uint2 size, hv::didod_sdk::Scene const& passScene, uint32_t liveLights) const;
    // The navigation phase: the start cycle, then one picture per cycle until the phase tracker leaves
    // NAVIGATION (true) or a stop or abort ends it (false).
    bool startNavigation(RegionPool& pool);
    // What the render threads claim pixels from in the next cycle: the phase, the preview level, the
    // work cursor, the adaptive list and levels, the per-pixel sample counts and the target.
    void preparePixelSource();
    // Serves the picture and write requests the adapter recorded while the render runs.
    void serveImageRequests(RegionPool& pool);

    enum EnumGenerateMode : uint32_t {
        GENERATE_EARLY = 0,
        GENERATE_PRODUCTION = 2,
        GENERATE_FINAL = 3,
        GENERATE_FINAL_FLOAT = 4,
    };
    // Normalises the subpixel luminance (and, with live lights, the colour) into mergedIlluminance and
    // mergedColor. With snapshotColour (a merge while a cycle runs) the plain merge also copies
    // accumulation into mergedColor; every read of the render threads' buffers is relaxed.
    void mergeIlluminances(RegionPool& pool, bool snapshotColour = false);
    // Navigation: each light's colour weighted by its multiplier into accumulation, copied to the
    // pixels the current preview level links to the rendered one.
    void recombineLiveLights(RegionPool& pool);
    // The render image's pictures from colour (accumulation when null) and luminance (mergedIlluminance
    // when null); measures the energy while it converges. Without display the 8-bit picture, which
    // only observers see, is left as it was. False when the picture was not made whole (the render
    // image's pictureWhole).
    bool generateImage(RegionPool& pool, ImageFloat const* illuminance, ImageFloat3 const* colour,
        EnumGenerateMode mode, bool denoise, bool display = true);
    bool generateImage(RegionPool& pool, EnumGenerateMode mode, bool denoise, bool display = true);
    // Mean R + G + B of the float picture over the render region; non-finite pixels are left out.
    float measureEnergy(RegionPool& pool);
    // One energy measurement of the convergence phase; may switch to uniform or adaptive production.
    void recordEnergy(float energy);

    // Pictures of the main loop: progress pictures, the periodic save, the final pictures and files
    // (false when a final file could not be written), the false-colour step.
    void progressPictures(RegionPool& pool);
    void periodicSave(RegionPool& pool);
    bool finalPictures(RegionPool& pool);
    // Reports a final picture of the pass that could not be written; false.
    bool pictureFailed(hv::didod_sdk::Node const& pass);
    void falseColorStep(RegionPool& pool);
    enum class FalseColorKind : uint32_t { Level, Samples, Gini };
    // Draws a false-colour picture into the render image's float picture; false when none was drawn.
    bool drawFalseColor(FalseColorKind kind, ColorGradient const& palette);
    // One adaptive update; true when the render has converged (`ended` then says by which limit).
    bool adaptiveUpdate(RegionPool& pool);
    // The progress figure: the adaptive estimate once there is one, before it the larger of the
    // elapsed fractions of the time and samples limits (below 1 until the render ends).
    float progressNow() const;
    // The noise estimate over the sample buffers; rebuilds the adaptive work list (empty: converged).
    void updateNoiseEstimate(RegionPool& pool, float exposure);
    // The camera exposure of the render image's lens state: nd * iso * (0.01 / shutter).
    float cameraExposure();
    // The sensor's current tone mapping, read from the camera's sensor node; null without a camera.
    Tonemapping const* readTonemapping();

    // Snapshot of the render settings, at the start of every run.
    void applySettings();
    // Whether the picture about to be made is denoised; read anew at every call.
    bool denoiseWanted(bool atEnd) const;
    // Whether a picture of the render may be denoised, so that the render image keeps guides:
    // always in an interactive render (its denoiser is switched at any time).
    bool guidesWanted() const;
    // The target noise level, 0 to 10; read anew at every call.
    uint32_t targetNoise() const;
    // The pass whose limits and saves the render follows: the pass rendered when it is a beauty pass
    // (an extra beauty pass has its own), else the settings' beauty pass.
    hv::didod_sdk::Node limitsPass() const;

    // One-time start-up: the spectral sample table, and the Vulkan probe (gpuAvailable) when the
    // settings ask for the GPU.
    void initGpuAndSpectra();
    // The Vulkan probe, once per solver object: at the first run whose settings turn "useGpu" on (a
    // render that cannot use the device does not wait for it).
    void probeGpuWhenWanted();
    // Releases the render image's GPU side, then the GPU image operations and the buffer-clear
    // program, and stops GPU accumulation; the raster preview's program goes, its host keeps its open
    // context for the next preview.
    void releaseGpuState();
    // Test entry: opens the engine's context on the given device (VulkanContext::open), so that a
    // render reaches the GPU path on a device the start-up would refuse. The start-up then keeps it.
    bool openVulkanForTest(int32_t group, int32_t device, int32_t family);

    // ---- GPU image operations (GpuPath.cpp) ----
    // Whether a render prepared now takes the GPU path: a ready context, "useGpu" on, no GPU
    // failure, no live lights (their images stay on the processor).
    bool gpuWanted(uint32_t liveLights) const;
    // Preparation for a w x h render: the image operations and the buffer-clear program on the
    // engine's context, the ring's records pointed at their sample and index slots. False, with
    // gpuFailed set and both objects gone, when either cannot be set up.
    bool prepareGpu(uint32_t width, uint32_t height);
    // The render region and the first-sample iteration map handed to the image operations.
    void prepareGpuRegion();
    // Start of navigation on the GPU path: the XYZ image cleared with the buffer-clear program, the
    // ring emptied; render threads record into the ring.
    void startGpuNavigation();
    // The navigation picture on the GPU path: the region tone-mapped on the device (on the processor
    // for a tone curve the GPU cannot apply), the pixels not sampled yet reconstructed, read back, and
    // the display image.
    void gpuNavigationPicture(Tonemapping const& tonemapping, hv::String const& colourSpace, uint2 offset,
        uint2 size, float exposure);
    // Start of production on the GPU path: the accumulation cleared, the ring emptied; render threads
    // record into the ring from the next cycle.
    void startGpuAccumulation();
    // Hands every filled record of the ring whose writers have left to the GPU, in ring order. While
    // a cycle runs the record being filled stays with the render threads; with cycleDone it goes too.
    // Answers the samples handed over.
    uint64_t drainGpuRing(bool cycleDone);
    // The merge on the GPU: the merged luminance and, outside warm-up, outlier removal.
    void mergeGpu();
    // Copies the GPU's XYZ sums, luminance buffers (their cells summed into pixels) and merged
    // luminance into accumulation, illuminanceImages and mergedIlluminance, for what reads them on the
    // processor.
    void pullGpuImages();
    // With "devRaster" on: the raster preview's program for the render scene, made once per scene and
    // size (a failed attempt is not repeated for them). Control thread, at the start of navigation.
    void startRasterPreview();
    // With "devRaster" on and a program: the camera block, then the frame into the host's pixels. A
    // frame that cannot be drawn ends the preview with an error.
    void drawRasterFrame();
    // Rebuilds cameraMedia from the centre ray of renderCamera over scene and spacePartition; empty
    // without a scene, camera, partition or instances.
    void findCameraMedia();
    // Rebuilds occlusionMasks for scene and spacePartition (stageTraceShadow).
    void findOcclusionLights();
    // Resolves the pass bound to passNode into image's picture (over its region pool), then builds the
    // display picture in colourSpace. False, with nothing changed, when no pass belongs to the node or
    // the picture and sample counts do not have one size.
    bool writePass(hv::didod_sdk::Node const& passNode, hv::String colourSpace, Qsi& image);
    bool writePass(Passes::Pass& pass, hv::String colourSpace, Qsi& image);

    bool interactive = false;
    hv::didod_sdk::Node settings;
    hv::didod_sdk::Node beautyPass;

    // The adaptive sampler's guide: `samplingGuide.vPixelsAlive` holds the pixels still refined (empty:
    // converged), `samplingGuide.sensorNoise` the per-pixel noise estimate. Seeded once, here.
    guiding::SamplingGuide samplingGuide;

    Vector<SpectralConversion::VectorizedData::Sample, true> spectralSamples;
    // The eight luminance buffers of the noise estimate, a pixel each (a sample adds its Y to its
    // buffer's pixel); every sample's Y also goes to its cell of cellIlluminance (2W x 2H), which the
    // merge normalises into mergedIlluminance.
    ImageFloat illuminanceImages[kIlluminanceImages];
    ImageFloat cellIlluminance;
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
    uint4 preparedRegion {0, 0, 0, 0};
    // renderBytes of the last successful preparation: memory the next one frees as it reallocates.
    uint64_t preparedBytes = 0;
    // The error line of a preparation refused for lack of memory; empty otherwise.
    hv::String memoryError;
    bool useGpu = false;
    bool gpuFailed = false;
    bool gpuAvailable = false;
    // The Vulkan probe has run (gpuAvailable holds its answer).
    bool gpuProbed = false;
    // The GPU image operations and the buffer-clear program, on the engine's context; made by the
    // preparation of a render that takes the GPU path.
    std::unique_ptr<GpuImageOps> gpuImageOps;
    std::unique_ptr<GpuClearProgram> gpuClear;
    // The context was opened by openVulkanForTest: the start-up does not initialise it again.
    bool vulkanOpenedForTest = false;
    // The ring's read index (its write index is stagingRing.current) and the samples handed over.
    uint32_t gpuRingRead = 0;
    uint64_t gpuSamplesDrained = 0;
    // The developer raster preview: its own context, the program and the frame's pixels; made when
    // "devRaster" is on. Its program goes before its context, at teardown and when the device is lost.
    std::unique_ptr<jupiter::RasterHost> raster;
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
    // Per sampled light: the ray mask of an occlusion query that decides its shadow rays, or 0 where
    // they follow closest hits (something they may meet lets light through or needs its hit).
    Vector<uint32_t, true> occlusionMasks;

    // ---- main loop ----
    RenderJob renderJob = &Thread::renderLoop;
    // Pacing of progress pictures, false-colour pictures, the sample-rate report and adaptive reports.
    Stopwatch updateStopwatch;
    Stopwatch falseColorStopwatch;
    Stopwatch statsStopwatch;
    Stopwatch progressStopwatch;
    ImageFloat scratchImage;
    float lastProgress = 0.0f;
    bool progressReportAsked = false;
    EndCondition ended = EndCondition::None; // of the render loop
    bool timeLimited = false;
    hv::didod_sdk::Node loopBeautyPass;
    // The last render's cycles, the time from each release to its completion and the control
    // thread's time between a completion and the next release (read by the engine benchmark).
    struct CycleTiming {
        uint32_t cycles = 0;
        int64_t cycleNanoseconds = 0;
        int64_t controlNanoseconds = 0;
    } cycleTiming;
    // ---- end main loop ----

    // ---- integrator: the GPU staging ring the render threads append to, the outer medium ----
    StagingRing stagingRing;
    MediumEntry outerMedium;
    // What the primary stage claims pixel samples from; filled before every pool start.
    PixelSource pixelSource;
    uint8_t abortRender = 0; // read by the render threads at the top of every cycle
    // Tests: called by a render thread before each claim of new camera samples.
    void (*claimHook)(Solver&, Thread&) = nullptr;
    // Phase 0 finishes its level despite an abort when the counter equals the target.
    uint32_t levelCounter = 0;
    uint32_t levelTarget = 0;
    // Render threads record into the GPU staging ring (production on the GPU path).
    bool gpuAccumulation = false;
    // Phase 0: the current level's fill chains (writePhase0Pixel).
    uint64_t const* phase0FillTable = nullptr;
    uint64_t phase0FillEntries = 0;
    // Optional, one float per pixel: the camera rays that left the scene (the alpha sums).
    Vector2d<float, true>* backgroundCounts = nullptr;
    // Emitters of normalised emission ("source"): per wavelength 1.121232 / (the picture's exposure x
    // exposureScale), divided at each path start by the camera sample's weight x throughput; all 0
    // when the scene has none (prepareEmissionNormalisation).
    float emissionNormalisation[8] = {};
    bool sampleLights = false;
    // ---- end integrator ----
};

} // namespace hv::didod::ziziro::cpu
