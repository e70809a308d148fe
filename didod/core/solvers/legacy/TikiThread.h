#pragma once
// The render threads of the legacy solver and their pool. A TikiThread owns everything one render
// thread needs to trace paths without allocating: two vertex trees, the camera root's aperture
// material and records, its samplers and per-sample fields. The pool is the legacy image pool
// (one victim rule for work sharing) bound to the solver, whose render pass it runs.
//
// Threads: the control thread alone creates, starts, releases, waits for and tears down the pool;
// a worker touches only its own TikiThread, the solver's read-only state and the shared render
// image through its atomic deposits.
#include <algorithm>
#include <cstdint>

#include "didod/core/base/Clock.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/qsi/ThreadOld.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/solvers/legacy/LdsSystemTiki2.h"
#include "didod/core/solvers/legacy/PathVertex.h"
#include "didod/core/solvers/legacy/PhotonGridMap.h"
#include "didod/core/solvers/legacy/StandardRandomManager.h"
#include "didod/core/solvers/legacy/EmitterGuide.h"

namespace hv::didod {

class Tiki;

// The shading record of a path root: unit weights, no frame, marker 255.
struct RootRecord {
    double weights[2] = {1.0, 1.0};
    MaterialHit hit;
    uint8_t marker = 255;
    const Material* material = nullptr;
    const float* weight = nullptr; // 8 values
};

// A band's pixels for one work item, handed out in runs by one counter: its owner and, once their
// own band is done, the other workers take runs from it, so that no worker waits for another to
// hand work over. Padded by a cache line on each side, so it shares its lines with nothing else
// wherever the worker array is placed (the workers are not allocated on 64-byte boundaries).
struct PixelClaims {
    static constexpr uint64_t kRun = 16;
    char before[64] = {};
    uint64_t next = 0; // the first pixel not yet taken (atomic while the work item runs)
    uint64_t end = 0;  // the band's pixels times its passes
    char after[64] = {};
};

struct alignas(32) TikiThread : ThreadImageOld {
    TikiThread();

    // Allocates both trees; false when one of their buffers cannot be had (it stays empty, and
    // the render pass then skips the samples that would need it).
    bool allocateBuffers();
    // The bytes allocateBuffers takes.
    static constexpr uint64_t bufferBytes() { return 2 * SubPath::bufferBytes(); }
    // The work item of one iteration: the saved band, `passes` passes from pass `first`.
    void resetWorkItem(uint32_t first, uint32_t passes);
    // Pixel k of the work item (in the order of its rows, pass after pass).
    uint2 claimedPixel(uint64_t k) const
    {
        const uint64_t perPass = uint64_t(width) * height, at = k % perPass;
        return {x0 + uint32_t(at % width), y0 + uint32_t(at / width)};
    }

    uint32_t pathsThisIteration = 0;
    // Set when the worker left the work item before its end (a stop or an abort): the iteration
    // then sampled only some pixels, each of them once.
    bool leftEarly = false;
    SubPath cameraPath;
    MaterialAperture aperture; // the material of the camera root
    RootRecord apertureRecord;
    float inverseCameraWeight[8] = {};
    float apertureWeight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float2 filmPosition {0.0f, 0.0f};
    uint32_t wavelengthSlot = 0;
    uint8_t modeTwo = 0;
    uint8_t spareFlag = 0;
    int32_t guideEmitter = -1;
    float guideMax = 0.0f;
    void* guideCell = nullptr;
    uint32_t minEmitterDepth = 0xFFFFFFFFu; // smallest depth with radiance in the sample
    void* depthStat = nullptr;              // the pixel's DepthStat while depth statistics are kept
    // The sample found radiance at depth d (kept only while the pixel's depth record is).
    void noteRadianceDepth(uint32_t d)
    {
        if (depthStat && d < minEmitterDepth) minEmitterDepth = d;
    }
    uint32_t sampleNumber = 0;
    LdsSystemTiki2::Sampler sampler;
    StandardRandomManager random;
    StandardRandomManager lightChoice; // the camera vertices' light-choice numbers (own stream per thread)
    SubPath lightPath;
    RootRecord lightRecord;
    float lightWeight[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float lightImportanceScale = 0.0f;
    uint32_t lightWavelengthSlot = 0;
    uint8_t lightRootFlag = 0;
    bool buffersReady = false;
    ThreadGuide guide;                    // this thread's emission-guide grids
    Vector<Photon, true> photons;         // deposited this iteration, merged by the control thread
    Vector<uint32_t, true> gatherScratch; // gathers beyond the fixed array's photons
    SampleDeposits deposits;              // this thread's sample deposits, flushed at each body's end
    PixelClaims claims;                   // the work item's pixels, taken by any worker
    // The media of the camera tree's rays by vertex index (SampleScope::media).
    MediumSlot cameraMedia[SubPath::kVertices + 1];
};

class TikiThreadPool : public ThreadPoolImageOld<TikiThread> {
public:
    ~TikiThreadPool() override { stop(); }
    void process(TikiThread& worker) override;
    // Keeps waiting after a timed-out wait.
    void hook() override { waitTicks = 0; }
    // Work is taken from the claims within process, never handed over between work items.
    bool findWork(uint32_t) override { return false; }

    // The body of process(): every pixel of the worker's band in the order of its rows, then runs
    // left in the other workers' bands, from the next worker on (a worker past its error limit
    // neither takes nor gives work). `leave` is asked at each run claimed: once it answers true the
    // worker samples no more pixels and is marked leftEarly.
    template <class Leave, class F>
    void forEachClaimedPixel(TikiThread& w, Leave&& leave, F&& pixel)
    {
        bool whole = takeRuns(w, leave, pixel);
        for (uint32_t k = 1; whole && w.index >= 0 && k < count; ++k) {
            TikiThread& band = workers[(uint32_t(w.index) + k) % count];
            if (!band.stopped()) whole = takeRuns(band, leave, pixel);
        }
        if (!whole) w.leftEarly = true;
    }

    // Stops and joins the workers and frees them and the ring.
    void teardown();
    // The ring capacity for n threads: n rounded up to a power of two, 0 for none.
    static uint32_t ringCapacity(uint32_t n);

private:
    // False when `leave` ended the runs before the band's end.
    template <class Leave, class F>
    static bool takeRuns(TikiThread& band, Leave& leave, F& pixel)
    {
        const uint64_t end = band.claims.end;
        for (;;) {
            const uint64_t first = __atomic_fetch_add(&band.claims.next, PixelClaims::kRun, __ATOMIC_RELAXED);
            if (first >= end) return true;
            if (leave()) return false;
            const uint64_t last = std::min(first + PixelClaims::kRun, end);
            for (uint64_t k = first; k < last; ++k) {
                const uint2 p = band.claimedPixel(k);
                pixel(p.x, p.y);
            }
        }
    }

public:
    Tiki* owner = nullptr;
    Stopwatch waitStopwatch;
    uint32_t waitTicks = 0;
};

} // namespace hv::didod
