#pragma once
// The legacy solver: a spectral CPU solver with five light-transport modes over the solver base.
// It owns its render image (the legacy one, kept on disk in .qsi files it saves and resumes
// from), a pool of render threads, the shared low-discrepancy system and the guiding state.
//
// Lifecycle: construction, settings (applyOwnSetting), then the base's start calls
// prepareSampling, createThreads and launch; launch starts the control thread (run), which runs
// the iterations until the ending rule, a stop or an abort, then tears the threads down and tells
// the observers. The destructor joins the control thread (through the base) and the pool.
//
// Threads: the control thread alone runs the loop, saves and produces pictures; the render threads
// run only while it waits for them. Requests (stop, abort, restart) are flags of the base read at
// the loop's checks.
#include <atomic>
#include <cstdint>

#include "didod/core/image/ImageFloat.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod/core/solvers/legacy/LdsSystemTiki2.h"
#include "didod/core/solvers/legacy/PhotonEstimate.h"
#include "didod/core/solvers/legacy/PhotonGridMap.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {

class QsiOld;

class Tiki : public SolverOld {
public:
    // Mode codes of "tikiMode".
    enum Mode : uint32_t { kPpt = 0, kPtdl = 1, kPtmis = 2, kLt = 3, kBpt = 4 };
    // The floating-point failure the observers hear of.
    static constexpr const char* kFpErrorMessage
        = "A floating-point error occurred: the scene holds something the renderer cannot handle. Save it "
          "as a zipped scene (.qsz) and attach it to a bug report.";

    explicit Tiki(hv::didod_sdk::Node pass);
    ~Tiki() override;

    // ---- Solver-base operations -------------------------------------------------------------
    bool usesQsiOld() const override { return true; }
    bool applyOwnSetting(const SolverSetting& setting) override;
    void prepareSampling() override;
    uint64_t renderBytes(uint2 size) const override;
    // The bytes each render thread allocates: its paths and its emitter-guide grids.
    uint64_t threadBytes() const;
    uint64_t heldRenderBytes() const override;
    void createThreads(uint32_t count) override;
    void launch() override;
    void renderThreadBody(void* threadState) override;
    hv::String outputSuffix(bool denoised) override;

    // Whether a sample value may be deposited: a value that is not finite (a broken material or
    // emitter; arithmetic on infinities raises no flag) raises the overflow flag that the thread's
    // floating-point check counts, and is not deposited.
    static bool depositable(float x, float y, float z);

    // ---- Path termination and emitter densities ---------------------------------------------
    static float cameraSurvival(uint32_t depth, float roughness, float maxWeight);
    static float lightSurvival(uint32_t depth, float roughness, float maxWeight);
    // Density with which direct lighting at `vertex` picks the point of `emitterVertex`: its
    // candidates counted as SolverOld::sampleLight counts them (`emitterPosition` is not read); 0 at
    // a medium vertex, where direct lighting takes no sample.
    double evalDirectLight(const PathVertex& vertex, const PathVertex& emitterVertex, bool otherSide,
        uint64_t emitterMask, double3 emitterPosition) const;
    // Probability that a light path starts on a given emitter (one of the sampled emitters).
    double emitterPickPdf() const;
    // Density of starting a light path at a point of primitive `primitive` of an emitter.
    double emitterPdf(const EmitterRecord& emitter, uint32_t primitive) const;
    // A distant (directional) emitter is a delta in direction: direct lighting at `receiver` stands
    // it on the line along `axis` (the way its light travels) through the receiver, beyond the
    // scene's bounding sphere, at |receiver - centre| + 2 radius.
    double3 distantLightPoint(double3 receiver, float3 axis) const;
    // Light paths of a distant emitter start on the disk of the bounding sphere's radius R in the
    // sphere's tangent plane across `axis` on the light's side (centred at centre - R axis, the
    // plane of its emission guide) and travel along `axis`: the point of the emission numbers by
    // the concentric map, of density 1 / (pi R^2) over the disk. So the light they carry reaches
    // every point in the sphere alike.
    double3 distantStartPoint(float3 axis, double2 numbers) const;
    double distantStartPdf() const;
    double3 sceneCentre() const;

    // ---- Control loop -----------------------------------------------------------------------
    void run();
    // One run of the iterations; true asks run for another from a cleared render image.
    bool iterate();
    // The steps of iterate: the run's counts, radii and ending state.
    void beginIterations();
    // One iteration on the render threads (none when idle): each pixel of the region sampled
    // iterationStep times, or only those reached when a stop or an abort ends it early; false when
    // a thread failed.
    bool runIteration(bool idle);
    // Adds the iteration's samples to the counts, an iteration ended early too.
    void countIteration();
    // The picture and render image due while the render goes on; false at an abort.
    bool saveDue();
    // The end of the render, whatever ended it (a limit or a stop): its render image and picture,
    // both of the same samples, then the post-processed picture where there is one.
    void saveEnd();
    // The picture after an iteration (at the end when done): made and handed over when due or at a
    // new level, saved when due (as the unprocessed one when a post-processed one follows); one a
    // stop gave up is not saved. False at an abort.
    bool savePicture(bool done, bool post);
    // saveQsi, then the level of the next save.
    bool saveQsiAtLevel(bool final);
    void preprocessRadii();
    // Writes the render image; false when a write was due and failed, with an error when final, else
    // a warning (a later save writes the render image again).
    bool saveQsi(bool final = true);
    void abandonStart(bool failedStart);
    // Row bands of the resolution, one per thread.
    void splitRows(uint2 resolution);
    // The ending test of the loop: what ends the render now (None: it goes on).
    EndCondition endingReached() const;
    // The fewest samples a pixel of the region holds (0 without counts).
    uint32_t fewestRegionSamples() const;

    // The render image (owned by the base's qsiOld).
    QsiOld& image() const { return *m_image; }

    // ---- Settings and state -----------------------------------------------------------------
    float maxGatherRadius = 1e-7f;
    uint32_t pixelsPerThread = 0;
    uint32_t maxPathDepth = 16;
    uint32_t depthImportanceContribution = 0;
    uint32_t depthRadianceContribution = 0;
    bool useImportonsDL = false;
    bool useImportonsBSDF = false;
    bool usePureRandoms = false;
    bool disableMis = false;
    bool uniqueUnion = false;
    uint32_t mode = kBpt;
    TikiThreadPool pool;
    LdsSystemTiki2 lds;
    uint32_t iterationStep = 1;
    // The samples each pixel of the region holds once the current iteration is whole: passes +
    // iterationStep, or passes while a resumed run completes the iteration a stop cut (counted in
    // passes, its samples in the pixels it reached). A pixel already holding them is not sampled; no
    // pixel is held back until the control loop sets it.
    uint32_t iterationTarget = 0xFFFFFFFFu;
    // The iterations of this run that a stop or an abort ended early (counted in passes).
    uint32_t m_cutIterations = 0;
    TikiGuiding guiding;
    ImageFloat gatherRadii;
    // The photons of the last iteration, the per-pixel radius records and the light paths that
    // deposited the map's photons (the gathers' normalisation).
    PhotonGridMap photonMap;
    RadiusRecordGrid pixelRecords;
    uint64_t photonPaths = 0;
    // What a render thread's gathers read of the solver.
    PhotonGatherContext gatherContext();
    // The 8,192 wavelength records of the run.
    Vector<SpectralConversion::VectorizedData::Sample, true> wavelengths;
    float radiusScale = 0.0f; // the camera's sensor factor (ISO x its scale x 0.01), set by every run
    // Requests a fresh run from a cleared render image at the next iteration end.
    RelaxedFlag restartRequested;
    RelaxedFlag endedByStop;
    RelaxedFlag endedByAbort;
    // Whether the sampling set-up failed (the start then ends at once with `failed`).
    bool samplingFailed = false;
    // Test hook: called by a render thread after each sample it takes (its count and the pixel's
    // deposit made), so that a test stops a render at a sample it chooses.
    void (*sampleHook)(Tiki&, TikiThread&) = nullptr;

protected:
    // One camera sample of pixel (x, y) with sample number n, the sampler positioned; the XYZ
    // value it deposits at the sampler's sub-pixel position. The render pass fills it; nothing is
    // traced yet, so the base answers black.
    virtual float3 renderSample(TikiThread& thread, uint32_t x, uint32_t y, uint32_t n);
    // The per-row radius work of the preprocessing (rows first..last inclusive).
    virtual void preprocessRadiiRows(uint32_t threadIndex, uint32_t firstRow, uint32_t lastRow);
    // Merges the threads' photons into the photon map between iterations.
    virtual void collectPhotons();

private:
    QsiOld* m_image = nullptr;
    uint32_t m_lastReportedSecond = 0;
    // Whether the current run is the first of this start (only it continues from a loaded file).
    bool m_firstRun = true;
    // Whether the iteration under way completes one a stop cut (it adds no iteration).
    bool m_completing = false;
    EndCondition m_ended = EndCondition::None; // of the last iteration
    uint32_t m_pictureLevel = 0;
    uint32_t m_qsiLevel = 0;
    // Whether this render made a picture of its samples (its end's, unless it was aborted first).
    bool m_pictureMade = false;
};

} // namespace hv::didod
