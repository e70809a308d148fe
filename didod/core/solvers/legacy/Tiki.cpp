// The legacy solver: construction, settings, the sampling and thread set-up, the render pass's
// walk over a work item, survival and emitter densities, and the output-name suffix.
#include "didod/core/solvers/legacy/Tiki.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>

#include "didod/core/lights/Emitter.h"
#include "didod/core/qsi/FpErrors.h"
#include "didod/core/qsi/QsiOldSolverImage.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/solvers/RenderMemory.h"
#include "didod/core/solvers/legacy/EmitterGuide.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "hv_core/log/Log.h"
#include "hv_core/math/Constants.h"

namespace hv::didod {

namespace {

// Decimal with leading blanks and a sign, up to the first non-digit; 0 without digits.
long readDecimal(const hv::String& text) { return std::strtol(text.c_str(), nullptr, 10); }

bool readMode(const hv::String& v, uint32_t& mode)
{
    static const struct {
        const char* name;
        uint32_t code;
    } kModes[] = {{"ppt", Tiki::kPpt}, {"ptdl", Tiki::kPtdl}, {"pt", Tiki::kPtmis}, {"ptmis", Tiki::kPtmis},
        {"lt", Tiki::kLt}, {"bpt", Tiki::kBpt}};
    for (const auto& m : kModes)
        if (v == m.name) {
            mode = m.code;
            return true;
        }
    return false;
}

const char* modeToken(uint32_t mode)
{
    static const char* const kTokens[] = {"_ppt", "_ptdl", "_ptmis", "_lt", "_bpt"};
    return mode < 5 ? kTokens[mode] : "";
}

float survival(uint32_t depth, float roughness, float maxWeight, uint32_t sureDepth, float floor)
{
    if (maxWeight < 1e-9f) return 0.0f;
    if (depth <= sureDepth || roughness >= 0.93f) return 1.0f;
    float p = maxWeight;
    if (depth <= 15) p = std::fma(p, 1.0f - roughness, roughness);
    return std::max(std::min(p, 0.99f), floor);
}

} // namespace

Tiki::Tiki(hv::didod_sdk::Node pass) : SolverOld(pass)
{
    kind = Kind::Tiki;
    auto* image = new QsiOldSolverImage;
    m_image = &image->image;
    qsiOld.reset(image);
    pool.owner = this;
}

Tiki::~Tiki()
{
    if (solverThread.joinable()) solverThread.join();
    pool.teardown();
}

// ---- Settings -----------------------------------------------------------------------------------

bool Tiki::applyOwnSetting(const SolverSetting& s)
{
    const hv::String& key = s.name;
    const hv::String& v = s.value;
    if (key == "tikiMode") {
        readMode(v, mode);
    } else if (key == "maxPathDepth") {
        // Below 3 (a non-numeric or negative value included) the path takes 3 vertices.
        const long d = readDecimal(v);
        maxPathDepth = d <= 2 ? 3u : uint32_t(std::min(d, long(UINT32_MAX)));
    } else if (key == "useImportonsBSDF") {
        useImportonsBSDF = v == "true";
    } else if (key == "useImportonsDL") {
        useImportonsDL = v == "true";
    } else if (key == "disableMis") {
        disableMis = v == "true";
    } else if (key == "usePureRandoms") {
        usePureRandoms = v == "true";
    } else if (key == "uniqueUnion") {
        uniqueUnion = v == "true";
    } else if (key == "depthImportanceContribution") {
        depthImportanceContribution = uint32_t(readDecimal(v));
    } else if (key == "depthRadianceContribution") {
        depthRadianceContribution = uint32_t(readDecimal(v));
    } else {
        return false;
    }
    return true;
}

// ---- Set-up -------------------------------------------------------------------------------------

namespace {

const Vector<EmitterRecord>& sampledEmitters(const Scene* scene)
{
    static const Vector<EmitterRecord> kNone;
    return scene ? scene->lights.sampled : kNone;
}

} // namespace

void Tiki::prepareSampling()
{
    const uint2 res = cameraResolution();
    samplingFailed = !lds.init(res.x, res.y, uint32_t(hostSeed));
    const Vector<EmitterRecord>& emitters = sampledEmitters(renderScene);
    guiding.setup(res, emitters, settings.directionalGuiding,
        settings.dlGuiding && emitters.size <= TikiGuiding::kMaxTileEmitters, settings.daGuiding,
        settings.rrGuiding);
}

uint64_t Tiki::threadBytes() const
{
    return TikiThread::bufferBytes()
        + TikiGuiding::threadBytes(sampledEmitters(renderScene), settings.directionalGuiding);
}

uint64_t Tiki::renderBytes(uint2 size) const
{
    const QsiOld& q = image();
    const ByteCount w = size.x, h = size.y, pixels = w * h;
    ByteCount bytes;
    if (keepFullQsi) // QsiOld::create: the bordered sums of pixels and cells, the guides per cell, the counts
        bytes = (w + 1) * (h + 1) * sizeof(*q.colourSum.data)
            + (2 * w + 1) * (2 * h + 1) * sizeof(*q.cellSum.data)
            + 4 * pixels * (sizeof(*q.normalSum.data) + sizeof(*q.albedoSum.data))
            + pixels * sizeof(*q.sampleCounts.data)
            + std::size(q.workImages) * uint64_t(QsiOld::kWorkImageSize.x) * QsiOld::kWorkImageSize.y
                * sizeof(*q.workImages[0].data);
    else // QsiOld::resize: the bordered tristimulus sums
        bytes = (w + 2) * (h + 2) * sizeof(*q.tristimulusSum.data);
    bytes += pixels * (sizeof(*q.picture.data) + sizeof(*q.display.data));
    if (q.camera.hasLensEffects())
        bytes += 3 * pixels * (q.camera.diffractionEnabled() ? 4 : 1) * sizeof(float);
    // The sampler's pixel order (prepareSampling), the gather radii and record lists of each run
    // (preprocessRadii), a list of one record per pixel as a long render makes them (each of the
    // two a heap block with its header), the guides and the render threads' paths.
    constexpr uint64_t kBlockHeader = 16;
    const Vector<EmitterRecord>& emitters = sampledEmitters(renderScene);
    bytes += pixels
            * (sizeof(*lds.pixelValues.data) + sizeof(float) + sizeof(pixelRecords.lists[0])
                + sizeof(RadiusRecordList) + sizeof(RadiusRecord) + 2 * kBlockHeader)
        + TikiGuiding::bytesFor(size, emitters,
            settings.dlGuiding && emitters.size <= TikiGuiding::kMaxTileEmitters, settings.daGuiding,
            settings.rrGuiding)
        + ByteCount(threadCount) * threadBytes();
    // A save converts the picture beside them: a float copy, its colour transform and the 8-bit rows.
    bytes += pixels * (2 * sizeof(float3) + sizeof(Rgba8));
    return bytes.value();
}

uint64_t Tiki::heldRenderBytes() const
{
    const QsiOld& q = image();
    return q.picture.empty() ? 0 : renderBytes(q.resolution);
}

void Tiki::createThreads(uint32_t n)
{
    pool.owner = this;
    pool.waitTicks = 0;
    // The render image and sampler are made after the threads: their bytes stay free for them.
    const uint64_t threads = (ByteCount(threadCount) * threadBytes()).value(),
                   all = renderBytes(cameraResolution());
    n = renderThreadsWithinLimit(n, threadBytes(), all > threads ? all - threads : 0);
    // A running pool is stopped and its threads joined first; one that cannot be made fails the
    // start (launch reports it).
    if (!pool.create(n, 1)) pool.teardown();
    pool.waitMs = 100;
    guiding.setThreadCount(pool.count);
    for (uint32_t i = 0; i < pool.count; ++i) {
        TikiThread& t = pool.workers[i];
        t.allocateBuffers();
        t.modeTwo = mode == kPtmis ? 1 : 0;
        t.sampler.bind(&lds, i);
        t.lightChoice.increment = 2ull * i + 1;
        t.lightChoice.state = (uint64_t(lds.seed) + t.lightChoice.increment) * 6364136223846793005ull;
        (void)t.lightChoice.nextUInt32();
        t.guide.init(guiding);
        if (i < guiding.threadGuides.size) guiding.threadGuides[i] = &t.guide;
    }
    splitRows(cameraResolution());
}

void Tiki::splitRows(uint2 res)
{
    const uint32_t n = pool.count;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t first = 0, end = 0;
        rowBand(i, n, res.y, first, end);
        TikiThread& t = pool.workers[i];
        t.setRegion(res.x, first, end);
        t.resetWorkItem(0, 1);
    }
}

// ---- The render pass's walk -----------------------------------------------------------------------

void Tiki::renderThreadBody(void* state)
{
    TikiThread& t = *static_cast<TikiThread*>(state);
    clearFpErrors(t);
    QsiOld& q = image();
    const uint2 res = cameraResolution();
    const uint4 r = cameraRegion();
    const bool regionActive = !(r.x == 0 && r.y == 0 && r.z == res.x && r.w == res.y);
    const bool ready = t.buffersReady && !lds.table.empty() && q.sampleCounts.width == res.x
        && q.sampleCounts.height == res.y;
    Vector2d<float2, true>* const alpha
        = q.alphaSums.dims() == res && !q.alphaSums.empty() ? &q.alphaSums : nullptr;
    // A stop, an abort or the time limit passed ends the iteration at the pixels reached: each pixel
    // sampled holds its sample and its count, the others neither. (An iteration takes long where the
    // machine leaves the render little processor time.) The first iteration of a render that holds
    // no samples yet is never cut by the time limit, so that the limit always leaves a picture.
    const bool timed = hasTimeLimit() && !interactive && passes > 0;
    const uint32_t target = iterationTarget;
    const auto leave = [this, timed] {
        return stopRequested || abortRequested || (timed && renderTimer.seconds() > settings.renderSeconds);
    };
    pool.forEachClaimedPixel(t, leave, [&](uint32_t x, uint32_t y) {
        if (!ready || x >= res.x || y >= res.y) return;
        if (regionActive && (x < r.x || x - r.x >= r.z || y < r.y || y - r.y >= r.w)) return;
        uint32_t& counter = q.sampleCounts(x, y);
        const uint32_t n = counter;
        if (n >= target) return;
        float2 offset;
        if (usePureRandoms) {
            t.sampler.startPixel(x, y, n + 65536u);
            offset.y = float(t.sampler.nextDouble());
            offset.x = float(t.sampler.nextDouble());
        } else {
            t.sampler.startPixel(x, y, n);
            offset = t.sampler.pixelSample;
        }
        t.guideEmitter = -1;
        t.sampleNumber = n;
        t.minEmitterDepth = 0xFFFFFFFFu;
        t.depthStat = guiding.depthStatAt(x, y);
        t.wavelengthSlot = t.lightWavelengthSlot = t.sampler.nextUInt32() & 7u;
        t.filmPosition = {float(x) + offset.x, float(y) + offset.y};
        t.cameraPath.firstRayLeft = false;
        const float3 xyz = renderSample(t, x, y, n);
        // The pixel is this thread's until the iteration ends, as its count is.
        if (alpha) {
            float2& a = (*alpha)(x, y);
            a.x += t.cameraPath.firstRayLeft ? 1.0f : 0.0f;
            a.y += 1.0f;
        }
        if (t.depthStat && t.minEmitterDepth != 0xFFFFFFFFu)
            static_cast<DepthStat*>(t.depthStat)->record(t.minEmitterDepth);
        if (depositable(xyz.x, xyz.y, xyz.z))
            t.deposits.add(q, {x, y}, xyz.x, xyz.y, xyz.z, offset.x, offset.y);
        counter = n + 1;
        ++t.pathsThisIteration;
        if (sampleHook) sampleHook(*this, t);
    });
    t.deposits.flush();
    if (!checkFpErrors(t)) {
        reportError(reportFpErrors(t));
        // Read by the control thread's wait while this thread reports back.
        __atomic_store_n(&t.failed, uint8_t(1), __ATOMIC_SEQ_CST);
    }
}

// ---- Survival and emitter densities -------------------------------------------------------------

bool Tiki::depositable(float x, float y, float z)
{
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)) return true;
    std::feraiseexcept(FE_OVERFLOW);
    return false;
}

float Tiki::cameraSurvival(uint32_t depth, float roughness, float maxWeight)
{
    return survival(depth, roughness, maxWeight, 3, 0.35f);
}

float Tiki::lightSurvival(uint32_t depth, float roughness, float maxWeight)
{
    return survival(depth, roughness, maxWeight, 2, 0.125f);
}

double Tiki::evalDirectLight(const PathVertex& vertex, const PathVertex& emitterVertex, bool otherSide,
    uint64_t emitterMask, double3 /*emitterPosition*/) const
{
    // Direct lighting takes no sample at a medium vertex (its light connections are refused).
    if (!renderScene || vertex.kind == PathVertex::kMedium) return 0.0;
    const Vector<EmitterRecord>& lights = renderScene->lights.sampled;
    const uint64_t count = lights.size;
    if (count == 0) return 0.0;
    float3 normal = vertex.geometricNormal;
    const Material::Sides sides = vertex.material ? vertex.material->sides : Material::Sides();
    bool side = vertex.hit && (vertex.hit->flags & MaterialHit::kFromOutside);
    if (otherSide) {
        side = !side;
        normal = {-normal.x, -normal.y, -normal.z};
    }
    if (!sides.reflects && side && !sides.thinTransmitter) return 0.0;
    // A thin transmitter takes light from either side, as the choice asks its shapes.
    const bool reflects = sides.reflects || sides.thinTransmitter;
    const bool transmits = sides.transmits;
    // The candidates of the direct-light choice (SolverOld::sampleLight): the emitters of the mask
    // whose shape lies on a side the vertex takes light from and whose emission can reach it.
    const float3 point {float(vertex.position.x), float(vertex.position.y), float(vertex.position.z)};
    const bool everyEmitter = count > 64;
    uint64_t accepted = 0;
    const EmitterRecord* chosen = nullptr;
    LightCandidate chosenCandidate;
    for (uint64_t i = 0; i < count; ++i) {
        if (!everyEmitter && !(emitterMask >> i & 1u)) continue;
        const EmitterRecord& record = lights[i];
        const Instance* instance = record.instance;
        if (!instance || !instance->intersector) continue;
        LightCandidate candidate;
        if (!everyEmitter) {
            if (!lightSideTest(*instance->intersector, *instance, record.directional != 0, reflects,
                    transmits, point, normal))
                continue;
            if (record.material && record.material->isEmitter()
                && static_cast<const Emitter*>(record.material)
                        ->prepareLightSample(candidate, instance, point)
                    == Emitter::LightSampleAnswer::rejected)
                continue;
        }
        ++accepted;
        if (instance == emitterVertex.instance) {
            chosen = &record;
            chosenCandidate = candidate;
        }
    }
    if (everyEmitter) accepted = count;
    if (accepted == 0 || !chosen) return 0.0;
    if (chosen->directional) {
        // A delta in direction: any point of the light's line through the vertex within the reach
        // of its starts stands for it (the point direct lighting stands it at, the start of the
        // light path that reached the vertex), with the choice's probability; a point of its far
        // disk is never chosen. The line's width allows for the float precision of hit points far
        // from the origin (a few float steps of their coordinates, 512 allowed).
        const double3 a = widened(planeNormalDouble(*chosen->instance));
        const double3 r = vertex.position - emitterVertex.position;
        const double3 x = cross(r, a);
        const double rr = dot(r, r);
        const double reach = length(vertex.position - sceneCentre()) + 4.0 * renderScene->lights.sphereRadius;
        const double3& e = emitterVertex.position;
        const double far = std::max({std::fabs(e.x), std::fabs(e.y), std::fabs(e.z),
            std::fabs(vertex.position.x), std::fabs(vertex.position.y), std::fabs(vertex.position.z)});
        const double width = 1e-4 * std::sqrt(rr) + 512.0 * 0x1p-23 * far;
        const bool onLine = dot(r, a) > 0.0 && dot(x, x) <= width * width && rr <= reach * reach;
        return onLine ? 1.0 / double(accepted) : 0.0;
    }
    Footprint footprint;
    const bool withFootprint = chosenCandidate.valid && unpackFootprint(chosenCandidate, footprint);
    return chosen->instance->intersector->pdfFrom(
               *chosen->instance, withFootprint ? &footprint : nullptr, emitterVertex.primitiveIndex)
        / double(accepted);
}

double3 Tiki::sceneCentre() const
{
    const LightSet& lights = renderScene->lights;
    return {lights.sphereCentre[0], lights.sphereCentre[1], lights.sphereCentre[2]};
}

double3 Tiki::distantLightPoint(double3 receiver, float3 axis) const
{
    return receiver
        - widened(axis) * (length(receiver - sceneCentre()) + 2.0 * renderScene->lights.sphereRadius);
}

double3 Tiki::distantStartPoint(float3 axis, double2 numbers) const
{
    const LightSet& lights = renderScene->lights;
    const double3 c = sceneCentre();
    const double3 a = c - widened(axis) * lights.sphereRadius;
    return guidePlanePoint(c, a, lights.inverseSphereRadius, float2 {float(numbers.x), float(numbers.y)});
}

double Tiki::distantStartPdf() const
{
    const double r = renderScene ? renderScene->lights.sphereRadius : 0.0;
    return r > 0.0 ? 1.0 / (hv::math::kPi * r * r) : 0.0;
}

double Tiki::emitterPickPdf() const
{
    const uint64_t n = renderScene ? renderScene->lights.sampled.size : 0;
    return n ? 1.0 / double(n) : 0.0;
}

double Tiki::emitterPdf(const EmitterRecord& emitter, uint32_t primitive) const
{
    const double pick = emitterPickPdf();
    if (pick == 0.0 || !emitter.instance || !emitter.instance->intersector) return 0.0;
    return emitter.instance->intersector->areaPdf(primitive, *emitter.instance) * pick;
}

// ---- Output-name suffix -------------------------------------------------------------------------

hv::String Tiki::outputSuffix(bool denoised)
{
    hv::String s = hv::String::format("_DidodId%u", settings.renderId);
    s << modeToken(mode);
    if (maxPathDepth < 9) s << hv::String::format("_depth%u", maxPathDepth);
    if (uniqueUnion)
        s << hv::String::format("_IR( %u-%u )", depthImportanceContribution, depthRadianceContribution);
    if (usePureRandoms) s << "_purernd";
    s << hv::String::format("_Level%.2f", double(float(samplesToLevel(double(passes)))));
    s << hv::String::format("_sec%u", uint32_t(renderTimer.seconds()));
    if (denoised) s << "_Denoised";
    return s;
}

} // namespace hv::didod
