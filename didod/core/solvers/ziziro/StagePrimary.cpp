// stagePrimary: new camera paths from the pixel samples the thread claims. Each sample is placed on the
// film and the lens by the solver's low-discrepancy sequence, the camera gives its ray and response,
// and the slot is initialised and queued for tracing.

#include <bit>
#include <cfloat>
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/Solver.h"
#include "didod/core/solvers/ziziro/Stages.h"

namespace hv::didod::ziziro::cpu {

namespace {

constexpr float kMinCameraWeight = 1e-6f;

// Keeps a film coordinate inside its pixel [p, p + 1). p + 1 is a positive float, so the float below
// it has the bit pattern one less.
float insidePixel(float v, uint32_t p)
{
    float const lo = float(p);
    float const hi = std::bit_cast<float>(std::bit_cast<uint32_t>(float(p + 1)) - 1u);
    return v < lo ? lo : v > hi ? hi : v;
}

// A new path starts in the outer medium (a path that ended inside media left them on its stack), or in
// the first medium the camera sits in, whose free flight then limits the camera ray.
void startMedia(Solver& solver, PathSlot& p)
{
    MediaStack& st = p.media;
    if (st.count != 1 || st.top != 0 || st.inside != 0 || st.medium != &solver.outerMedium || st.override)
        st.reset(&solver.outerMedium);
    if (solver.cameraMedia.size == 0) return;
    Instance const* inst = solver.cameraMedia.data[0];
    Material const* m = inst ? inst->material : nullptr;
    if (!m || !p.scratch) return;
    MaterialHit hit;
    hit.context = &p.shading;
    hit.random = &p.random;
    hit.wavelengthSet = p.wavelengths;
    hit.wavelengthIndex = p.hero;
    p.hitFlags = m->setupHit(p.scratch, hit) ? kHitSetUp : 0;
    MediumDescription medium;
    bool const volume = volumeMedium(p, *m, medium);
    p.hitFlags = 0;
    if (!volume) return;
    st.push(inst, inst->renderFlags, m, &medium);
    MediumEntry const& e = st.entries[st.top];
    if (e.object == inst && (e.flags & kMediumScattering)) sampleFreeFlight(p, e);
}

} // namespace

void clearPhase0Pixel(Solver& solver, uint32_t x, uint32_t y)
{
    ImageFloat3& xyz = solver.accumulation;
    if (x >= xyz.width || y >= xyz.height) return;
    writePhase0Pixel(reinterpret_cast<float*>(xyz.data), solver.phase0FillTable, solver.phase0FillEntries,
        y * xyz.width + x, nullptr);
}

void prepareEmissionNormalisation(Solver& solver, float exposure)
{
    // The picture gain of normalised emission.
    constexpr float kNormalisedEmissionGain = 1.121232f;
    bool const on = solver.scene && solver.scene->lights.hasNormalisedEmitter;
    for (int k = 0; k < 8; ++k) {
        float const d = exposure * solver.exposureScale[k];
        solver.emissionNormalisation[k] = on && d >= kSmallestNormal ? kNormalisedEmissionGain / d : 0.0f;
    }
}

void preparePixelSource(Solver& solver)
{
    bool const normalised = solver.scene && solver.scene->lights.hasNormalisedEmitter;
    prepareEmissionNormalisation(solver, normalised ? solver.cameraExposure() : 0.0f);
    PixelSource& src = solver.pixelSource;
    PhaseTracker const& tracker = solver.phaseTracker;
    uint32_t const phase = uint32_t(tracker.phase);
    uint32_t const level = std::min<uint32_t>(tracker.phaseIterations, kPreviewLevels - 1);
    src.phase = phase;
    src.level = level;
    src.cursor = &solver.workCursor;
    src.activeThreads = std::max(solver.renderThreadPool.numThreads(), 1u);
    src.width = solver.accumulation.width;
    src.height = solver.accumulation.height;
    bool const levels = solver.previewLevels.width == src.width && solver.previewLevels.height == src.height;
    src.levelMap = levels ? reinterpret_cast<uint32_t const*>(solver.previewLevels.data) : nullptr;
    src.levelMapStride = src.width;
    guiding::SamplingGuide const& guide = solver.samplingGuide;
    src.alive = guide.vPixelsAlive.data;
    src.aliveCount = uint32_t(guide.vPixelsAlive.size);
    Vector2d<uint8_t> const& bytes = guide.sensorNoise.levels;
    src.levelBytes = bytes.width == src.width && bytes.height == src.height ? bytes.data : nullptr;
    Vector2d<uint32_t, true>& counts = solver.renderImage.sampleCounts;
    bool const counted = counts.width == src.width && counts.height == src.height && !counts.empty();
    src.numSamples = counted ? counts.data : nullptr;
    src.numSamplesStride = counted ? counts.width : 0;
    src.numSamplesLength = counted ? counts.elementCount() : 0;
    src.target = solver.samplesLimit;
    src.multiplier = std::max<uint32_t>(tracker.level, 1u);
    // The fill chains of the level: a bucket's first field is its head node, a node's first field its
    // pixel and its second the next node, as the 64-bit entries writePhase0Pixel walks.
    PreviewOrder const& order = tracker.previewOrders[level];
    static_assert(sizeof(PreviewLink) == sizeof(uint64_t));
    solver.phase0FillTable = reinterpret_cast<uint64_t const*>(order.entries.data);
    solver.phase0FillEntries = order.entries.size;
    // Phase 0 finishes its first (coarsest) level despite an abort.
    solver.levelCounter = level;
    solver.levelTarget = 0;
}

namespace {

// A camera ray the ray tracer cannot take (isTraceableRay: its origin or direction beyond the
// renderable range, or not finite) gets weight 0, as one the lens loses, with the render's one
// warning. One pass over the batch's lanes; a batch without such a ray costs nothing more.
void dropUntraceableCameraRays(Solver const& solver, CameraRayBatch& rays, uint32_t n)
{
    uint32_t untraceable = 0;
    for (uint32_t i = 0; i < n; ++i) {
        float3 const origin {rays.originX[i], rays.originY[i], rays.originZ[i]};
        float3 const direction {rays.directionX[i], rays.directionY[i], rays.directionZ[i]};
        untraceable |= uint32_t(!isTraceableRay(origin, direction, 0.0f, 0.0f)) << i;
    }
    if (untraceable == 0) return;
    for (uint32_t i = 0; i < n; ++i)
        if (untraceable & (1u << i)) rays.pdf[i] = 0.0f;
    if (solver.spacePartition) solver.spacePartition->warnBeyondRange(SpacePartition::BeyondRange::CameraRay);
}

} // namespace

bool stagePrimary(Solver& solver, Thread& thread)
{
    PathSlotBlock& b = *thread.pathSlots;
    Camera const* camera = solver.renderCamera;
    if (!camera || solver.spectralSamples.size < SpectralConversion::VectorizedData::kRecordCount)
        return true;
    b.stockFreeQueue();
    PixelSource const& src = solver.pixelSource;
    PrimaryWarpState& warp = thread.primary;
    uint32_t const n = warp.claim(thread, src);
    uint32_t const phase = src.phase;
    HaltonSampleTables const& tables = solver.haltonTables;
    ImageFloat3& xyzImage = solver.accumulation;
    bool const cpuTargets = xyzImage.width == src.width && xyzImage.height == src.height && xyzImage.data;
    guiding::SamplingGuide const& guide = solver.samplingGuide;

    // The slots' samples first, then the camera's rays for all of them in one call.
    static_assert(kStageBatch <= CameraRayBatch::kCapacity);
    CameraRayBatch rays;
    bool const buffers = phase != 0 && guide.permutations.size == guiding::kPermutationBytes;
    for (uint32_t i = 0; i < n; ++i) {
        PathSlot& p = b.slots[b.at(kFreeQueue, i)];
        uint32_t const x = warp.x[i];
        uint32_t const y = warp.y[i];
        uint32_t const sample = phase == 0 ? 0 : warp.sample[i];
        uint32_t const pixel = y * src.width + x;
        if (buffers && pixel < guide.permutationOffsets.size) guide.prefetchBuffer(pixel, sample);
        p.random.dimension = 0;
        if (phase == 0) phase0Stream(x, y, p.random.state, p.random.increment);
        p.wavelengths
            = &solver.spectralSamples
                   .data[wavelengthSet(x, y, sample, SpectralConversion::VectorizedData::kRecordCount)];
        // Every vertex of the path reads its record, which lies anywhere in the 3.4 MB table: fetch
        // it while the camera ray is made and traced.
        char const* const record = reinterpret_cast<char const*>(p.wavelengths);
        for (size_t at = 64; at < sizeof *p.wavelengths; at += 64) __builtin_prefetch(record + at);
        __builtin_prefetch(record + sizeof *p.wavelengths - 1);
        p.sampleNumber = sample;
        p.random.index = tables.sampleIndex(x, y, sample);
        float const fx = p.random.nextFloat();
        float const fy = p.random.nextFloat();
        float2 const film {insidePixel(fx * tables.scale2, x), insidePixel(fy * tables.scale3, y)};
        float const lu = p.random.nextFloat();
        float const lv = p.random.nextFloat();
        uint32_t const hero = std::min(uint32_t(p.random.nextFloat() * 8.0f), 7u);
        p.hero = uint8_t(hero);
        rays.setRay(i, film, float2 {lu, lv}, p.wavelengths->wavelengths, hero);
    }
    camera->generateRays(rays, n);
    dropUntraceableCameraRays(solver, rays, n);

    for (uint32_t i = 0; i < n; ++i) {
        uint32_t const k = b.at(kFreeQueue, i);
        PathSlot& p = b.slots[k];
        uint32_t const x = warp.x[i];
        uint32_t const y = warp.y[i];
        uint32_t const sample = p.sampleNumber;
        float2 const film {rays.filmX[i], rays.filmY[i]};
        float3 const origin = rays.origin(i), direction = rays.direction(i);
        float const w = rays.pdf[i];
        uint32_t const q = phase != 0 && film.x - float(x) >= 0.5f ? 1u : 0u;
        uint32_t const r = phase != 0 && film.y - float(y) >= 0.5f ? 1u : 0u;
        p.pixelX2 = uint16_t(2 * x + q);
        p.pixelY2 = uint16_t(2 * y + r);
        p.pixelIndex = y * src.width + x;
        p.buffer = buffers && p.pixelIndex < guide.permutationOffsets.size
            ? guide.bufferOf(p.pixelIndex, sample)
            : 0;
        if (!(w >= kMinCameraWeight)) {
            if (!solver.gpuAccumulation && phase == 0 && cpuTargets) clearPhase0Pixel(solver, x, y);
            b.push(kFreeQueue, k);
            continue;
        }
        startPathRay(p.ray, origin, direction, 1.0e24f);
        p.position = origin;
        p.filmPosition = film;
        p.flags = 0;
        p.vertices = 1;
        p.sharpness = 1.0f;
        p.sharpnessMemory = -1.0f;
        p.causticBound = 0.0f;
        p.mediumDistance = 0.0f;
        p.freeFlight = kNoFreeFlight;
        p.lastPdf = 0.0f;
        p.lastSurvival = 1.0f;
        p.lightSampleCount = 0;
        p.lightChoice = p.bounceChoice = {};
        for (uint8_t& c : p.bounces) c = 0;
        p.scatteringEvents = 0;
        for (int c = 0; c < 3; ++c) {
            p.xyz[c] = p.guideAlbedo[c] = p.guideNormal[c] = 0.0f;
            p.guideTint[c] = 1.0f;
            p.guidePassNormal[c] = 0.0f;
        }
        p.guideLeft = 1.0f;
        p.lastSpread = 0.0f;
        p.material = nullptr;
        p.instance = nullptr;
        p.hitFlags = 0;
        float const cosine = std::fabs(dot(direction, solver.viewDirection));
        for (int c = 0; c < 8; ++c) {
            p.weights[c] = solver.unitWeights[c];
            p.throughput[c] = rays.weights[c][i] * cosine / w;
            float const d = p.weights[c] * p.throughput[c];
            float const e = solver.emissionNormalisation[c];
            p.normalization[c] = e > 0.0f && d >= kSmallestNormal ? e / d : 0.0f;
        }
        startMedia(solver, p);
        p.targetXyz = cpuTargets ? reinterpret_cast<float*>(&xyzImage.data[p.pixelIndex]) : nullptr;
        p.targetLuminance = p.targetCellLuminance = nullptr;
        if (phase != 0 && cpuTargets) {
            ImageFloat& lum = solver.illuminanceImages[p.buffer & 7];
            ImageFloat& cells = solver.cellIlluminance;
            if (lum.width == src.width && lum.height == src.height && lum.data && cells.width == 2 * src.width
                && cells.height == 2 * src.height && cells.data) {
                p.targetLuminance = &lum.data[p.pixelIndex];
                p.targetCellLuminance = &cells.data[uint64_t(p.pixelY2) * cells.width + p.pixelX2];
            }
        }
        // The path's end adds to its pixel's sums: fetch them for writing now.
        if (p.targetXyz) __builtin_prefetch(p.targetXyz, 1);
        if (p.targetLuminance) __builtin_prefetch(p.targetLuminance, 1);
        if (p.targetCellLuminance) __builtin_prefetch(p.targetCellLuminance, 1);
        b.push(kTraceQueue, k);
    }
    b.consume(kFreeQueue, n);
    return n == 0;
}

} // namespace hv::didod::ziziro::cpu
