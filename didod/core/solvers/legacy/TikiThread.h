#pragma once
// The render threads of the legacy solver and their pool. A TikiThread owns everything one render
// thread needs to trace paths without allocating: two vertex trees, the camera root's aperture
// material and records, its samplers and per-sample fields. The pool is the legacy image pool
// (one victim rule for work sharing) bound to the solver, whose render pass it runs.
//
// Threads: the control thread alone creates, starts, releases, waits for and tears down the pool;
// a worker touches only its own TikiThread, the solver's read-only state and the shared render
// image through its atomic deposits.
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

struct alignas(32) TikiThread : ThreadImageOld {
    TikiThread();

    // Allocates both trees; false when one of their buffers cannot be had (it stays empty, and
    // the render pass then skips the samples that would need it).
    bool allocateBuffers();
    // The work item of one iteration: the saved band, `passes` passes from pass `first`.
    void resetWorkItem(uint32_t first, uint32_t passes);

    uint32_t pathsThisIteration = 0;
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
    uint32_t minEmitterDepth = 0xFFFFFFFFu;
    void* depthStat = nullptr;
    uint32_t sampleNumber = 0;
    LdsSystemTiki2::Sampler sampler;
    StandardRandomManager random;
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
    // The media of the camera tree's rays by vertex index (SampleScope::media).
    MediumSlot cameraMedia[SubPath::kVertices + 1];
};

class TikiThreadPool : public ThreadPoolImageOld<TikiThread> {
public:
    ~TikiThreadPool() override { stop(); }
    void process(TikiThread& worker) override;
    // Keeps waiting after a timed-out wait.
    void hook() override { waitTicks = 0; }

    // Stops and joins the workers and frees them and the ring.
    void teardown();
    // The ring capacity for n threads: n rounded up to a power of two, 0 for none.
    static uint32_t ringCapacity(uint32_t n);

    Tiki* owner = nullptr;
    Stopwatch waitStopwatch;
    uint32_t waitTicks = 0;
};

} // namespace hv::didod
