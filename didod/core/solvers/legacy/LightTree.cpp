#include "didod/core/solvers/legacy/LightTree.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/LightChoice.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/DirectLight.h"
#include "didod/core/solvers/legacy/Interior.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/PhotonGridMap.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/surfaces/LightShapeMath.h"

namespace hv::didod {

namespace {

const Emitter* rootEmitter(const SubPath& tree)
{
    if (tree.vertexCount == 0) return nullptr;
    const Material* m = tree.vertices[0].material;
    return m && m->isEmitter() ? static_cast<const Emitter*>(m) : nullptr;
}

// The thread's light-side media: one slot per light vertex, valid for the sample.
struct LightMedia {
    MediumSlot slots[SubPath::kVertices + 1];
    MediumSlot outer;
};

LightMedia& lightMedia()
{
    thread_local LightMedia m;
    return m;
}

const MediumSlot* lightMediumOf(const SubPath& tree, const PathVertex& v)
{
    if (v.ray.mediumRef) return v.ray.mediumRef;
    const PathVertex* base = tree.vertices.data;
    const uint32_t i
        = &v >= base && &v < base + SubPath::kVertices ? uint32_t(&v - base) : SubPath::kVertices;
    MediumSlot& slot = lightMedia().slots[i];
    slot = v.ray.medium();
    return &slot;
}

// The emission numbers of a light path from a guided emitter: with a ready guide the cell drawn
// from its distribution with the pick's remainder and the numbers placed inside it, their density
// the answer; otherwise the numbers kept and 1. The start is counted in the cell of the thread's
// own grid, which the sample's largest weight is added to at its end.
float guideStart(SampleScope& s, const EmitterRecord& record, double2& numbers)
{
    TikiThread& t = s.thread;
    const TikiGuiding& guiding = s.solver.guiding;
    if (!s.solver.settings.directionalGuiding || record.guideIndex < 0
        || uint64_t(record.guideIndex) >= guiding.emitterGuides.size)
        return 1.0f;
    const uint32_t j = uint32_t(record.guideIndex);
    const EmitterGuide& g = guiding.emitterGuides[j];
    float density = 1.0f;
    uint32_t cell = 0;
    if (g.ready) {
        const Vector<EmitterRecord>& lights = s.solver.renderScene->lights.sampled;
        const double n = double(lights.size), k = double(&record - lights.data);
        const double rest = std::clamp(n * t.sampler.lightPickSample - k, 0.0, 1.0);
        float2 square;
        g.sample(rest, float2 {float(numbers.x), float(numbers.y)}, square, cell);
        numbers = {double(square.x), double(square.y)};
        // The density the weights read back for these numbers.
        density = float(g.pdf(numbers));
    } else {
        cell = EmitterGuide::cellOfNumbers(numbers);
    }
    t.guideEmitter = int32_t(j);
    t.guideMax = 0.0f;
    t.guideCell = t.guide.recordStart(j, cell);
    return density;
}

} // namespace

void depositPhoton(SampleScope& s, const PathVertex& v)
{
    TikiThread& t = s.thread;
    if (s.caustics.mode == CausticSettings::None || v.depth >= s.photonDepthLimit) return;
    if (!isPhotonSurface(v)) return;
    bool any = false, finite = true;
    for (int i = 0; i < 8; ++i) {
        any = any || std::fabs(v.throughput[i]) > 1e-20f;
        finite = finite && std::isfinite(v.throughput[i]);
    }
    if (!any || !finite) return;
    s.photonDepthLimit = v.depth;
    Photon p;
    p.power = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i) {
        p.power.x += v.throughput[i] * s.wavelengths->colorMatchingX[i];
        p.power.y += v.throughput[i] * s.wavelengths->colorMatchingY[i];
        p.power.z += v.throughput[i] * s.wavelengths->colorMatchingZ[i];
    }
    p.direction = {float(-v.ray.direction.x), float(-v.ray.direction.y), float(-v.ray.direction.z)};
    p.geometricNormal = v.geometricNormal;
    p.shadingNormal = v.shadingNormal;
    p.position = {float(v.position.x), float(v.position.y), float(v.position.z)};
    p.depth = v.depth;
    t.photons.push_back(p);
}

bool startLightTree(SampleScope& s, double3& origin)
{
    TikiThread& t = s.thread;
    SubPath& tree = t.lightPath;
    tree.vertexCount = 0;
    s.photonDepthLimit = 255;
    tree.shadingUsed = 0;
    tree.listCount = 0;
    if (!tree.lists.empty()) tree.lists[0].reset();
    LightVertex pick;
    const EmitterRecord* record = s.solver.sampleLightUniform(
        pick, t.sampler.lightPickSample, t.sampler.lightPositionSample.x, t.sampler.lightPositionSample.y);
    if (!record || !record->instance) return false;
    EmitterSample sample = pick.sample;
    sample.pdf *= pick.weight; // the density of the pick and the point together
    double2 numbers = t.sampler.lightDirectionSample;
    const float selection = guideStart(s, *record, numbers);
    PathVertex& r = tree.vertices[0];
    r.childCount = 0;
    for (uint32_t& c : r.children) c = 0xFFFFFFFFu;
    tree.vertexCount = 1;
    ShadingRecord* rec = tree.takeShadingRecord(0);
    if (!rec) return false;
    if (record->directional) {
        // A delta in direction: the path starts on the disk across the scene's bounding sphere
        // and carries the irradiance at normal incidence over the disk's density.
        const Emitter* em = record->material && record->material->isEmitter()
            ? static_cast<const Emitter*>(record->material)
            : nullptr;
        float irradiance[8];
        if (!em || !distantIrradiance(irradiance, *em, s.wavelengths)) return false;
        const float3 axis = planeNormalDouble(*record->instance);
        sample.position = s.solver.distantStartPoint(axis, numbers);
        sample.normal = axis;
        sample.element = 0;
        sample.pdf = s.solver.distantStartPdf() * pick.weight;
        origin = sample.position;
        if (!setupDistantLightRoot(
                r, s.nextRay, sample, *record->instance, *rec, *s.wavelengths, irradiance, selection))
            return false;
    } else {
        origin = sample.position;
        if (!setupLightRoot(
                r, s.nextRay, sample, *record->instance, *rec, *s.wavelengths, numbers, selection))
            return false;
    }
    r.flags = 0;
    lightMedia().outer = s.nextRay.medium();
    return true;
}

void traceLightTree(SampleScope& s, PathVertex& u, const double3* origin)
{
    TikiThread& t = s.thread;
    SubPath& tree = t.lightPath;
    PathVertex* vp = traceLightSegment(s.paths, tree, u, t.sampler, s.nextRay, origin);
    if (!vp) return;
    PathVertex& v = *vp;
    const double2 xy = v.depth == 2 ? t.sampler.lightBounceSample : t.sampler.nextDouble2();
    const float R = v.ray.roughBounces, G = v.ray.glossyBounces;
    const MediumSlot* m0 = lightMediumOf(tree, v);
    const uint32_t maxDepth = s.solver.maxPathDepth;
    if (v.kind == PathVertex::kMedium) {
        if (v.depth + 1 >= maxDepth) return;
        if (!scatterFromMedium(s.nextRay, v, m0, R, G, xy.x, xy.y, t.sampler)) return;
        traceLightTree(s, v, nullptr);
        return;
    }
    if (!v.material || !v.hit) return;
    // A vertex next to the light root takes the tile a camera vertex at its point takes: the
    // light-side weights count the emitters of its masks, as direct lighting there would.
    v.tile = nullptr;
    const PathVertex* from = v.ray.reference().parent;
    if ((s.solver.guiding.flags & TikiGuiding::kTilesDirect) && from && from->kind == PathVertex::kEmitter) {
        double distance = 0.0;
        v.tile = screenTile(s, v.position, distance);
    }
    LobeList list;
    list.u = xy;
    list.random = &t.sampler;
    list.lightPath = true;
    list.transportBit = uint8_t((v.flags >> 1) & 1u);
    list.roughFlag = 0;
    sampleLightSurfaceLobes(v, list);
    const uint32_t n = list.count;
    if (n == 0) return;
    if (n > 1 && !tree.pushList()) return;
    const PathVertex* parent = v.ray.reference().parent;
    const Emitter* E = nullptr;
    if (parent && parent->kind == PathVertex::kEmitter && parent->material && parent->material->isEmitter()) {
        const Emitter* pe = static_cast<const Emitter*>(parent->material);
        if (pe->lobeFactors) E = pe;
    }
    for (uint32_t i = 0; i < n; ++i) {
        LobeEntry l = list.entries[i];
        if (!(l.pdf >= 9.999999974752427e-7)) continue;
        const float r = l.smoothness;
        float r2 = R, g2 = G;
        if (r != -1.0f) {
            if (v.depth + 1 >= maxDepth) continue;
            depositPhoton(s, v);
            advanceBounces(r2, g2, r);
        }
        double u = t.sampler.nextDouble();
        if (!passBudget(u, s.budgetExcess(r2, g2))) break;
        const float c = combineRoughness(v.lobeRoughness, r);
        const float maxW = largestWeight(l);
        const float J = Tiki::lightSurvival(v.depth, c, maxW);
        if (u >= double(J)) continue;
        const MediumSlot* across = mediumAfterLobe(tree, v, l, m0, lightMedia().outer);
        if (r != -1.0f && E) {
            const float f = E->lobeFactor(r);
            for (float& w : l.weight) w *= f;
        }
        const double cos = std::fabs(dot(widened(v.shadingNormal), l.direction));
        RayRecord next;
        makeRayRecord(next, v, 0.0, across, l, nullptr, cos, J);
        next.roughBounces = r2;
        next.glossyBounces = g2;
        next.caustic = v.ray.caustic;
        if (r != -1.0f) {
            double len = 0.0;
            causticStep(next.caustic, r, v.distance, len);
        }
        s.nextRay = next;
        traceLightTree(s, v, nullptr);
        if (n > 1) tree.restoreList();
    }
    if (n > 1) tree.popList();
}

bool splatLightVertex(SampleScope& s, const Camera& camera, const PathVertex& v, double3 target)
{
    const Tiki& solver = s.solver;
    if (v.noConnect || v.kind == PathVertex::kMedium || !v.instance) return false;
    const uint32_t f = v.instance->renderFlags;
    if (!(f & RenderPathVisible) || !(f & RenderVisibleToCamera) || (f & RenderCapturesShadows)) return false;
    if (solver.uniqueUnion
        && (solver.depthImportanceContribution != 1 || v.depth != solver.depthRadianceContribution))
        return false;
    TikiThread& t = s.thread;
    const SubPath& tree = t.lightPath;
    const Emitter* root = rootEmitter(tree);
    double window = 1.0;
    if (root && root->rangeWindow) {
        const double3 d = v.position - tree.vertices[0].position;
        window = root->rangeWindowFactor(length(d));
        if (!(window > 0.0)) return false;
    }
    Connection c;
    if (!setupCameraConnection(c, camera, v, target)) return false;
    evaluateCameraConnectionLobes(c);
    const ConnectionLobeList& lobes = c.toLobes;
    const double b = std::fabs(dot(widened(v.shadingNormal), v.ray.direction));
    const bool k = root && root->lobeFactors && v.depth == 2;
    CameraConnectionSample cs;
    cs.lens = target;
    cs.cosVertex = c.cosTo;
    cs.inverseDistanceSquared = c.inverseDistanceSquared;
    cs.directionPdf = camera.directionPdf(target, c.unitDirection);
    cs.lobes = &lobes;
    float sum[8] = {};
    bool counted = false;
    float largestWeight = 0.0f;
    for (uint32_t i = 0; i < lobes.count; ++i) {
        const ConnectionLobe& l = lobes.entries[i];
        if (!(l.pdf >= 1e-6)) continue;
        // A path the camera tree's photon gather takes is not splatted too.
        if (s.photons && isPhotonCoveredLightPath(v, -1.0f, l.roughness, 2, solver.maxPathDepth)) continue;
        float L = bounceBudgetWeight(v, s.caustics, 0.0f, 0.0f, l.roughness)
            * causticSplatFactor(v, l.roughness, s.caustics);
        if (k) L *= root->lobeFactor(l.roughness);
        const float w = weightCameraConnection(s.weights, v, cs, i);
        if (!(w >= 1e-9f)) continue;
        largestWeight = std::max(largestWeight, w);
        const ShadingRecord* rec = l.record;
        const double3 n = rec ? widened(rec->frame.normal) : widened(v.shadingNormal);
        const double a = std::fabs(dot(n, c.unitDirection));
        double corr = 64.0;
        if (!(a * b < 1e-6))
            corr = std::clamp(
                std::fabs(dot(n, v.ray.direction)) * std::fabs(c.cosTo) / (a * b), 1.0 / 64.0, 64.0);
        const float x = float(l.pdf * L * w * corr);
        for (int j = 0; j < 8; ++j) sum[j] += x * l.weight[j];
        counted = true;
    }
    if (!counted) return false;
    ShadowRecord* shadow = nullptr;
    {
        thread_local std::unique_ptr<ShadowRecord> record;
        if (!record) {
            auto r = std::make_unique<ShadowRecord>();
            if (r->init()) record = std::move(r);
        }
        shadow = record.get();
    }
    if (!shadow || !s.paths.scene) return false;
    if (!shadowTransmittance(c, *shadow, *s.paths.scene, tree, s.wavelengths)) return false;
    if (t.guideEmitter != -1) t.guideMax = std::max(t.guideMax, largestWeight);
    float W[8];
    camera.rayWeights(W, c.unitDirection, t.lightWavelengthSlot);
    const PathVertex& croot = t.cameraPath.vertices[0];
    const double g
        = double(t.lightImportanceScale) * c.inverseDistanceSquared * std::fabs(c.cosFrom) * window;
    float R[8];
    for (int j = 0; j < 8; ++j) {
        R[j] = float(shadow->weights[j] * W[j] * v.throughput[j] * croot.throughput[j] * g * sum[j]);
        if (root && root->normalisedEmission) R[j] *= t.inverseCameraWeight[j];
    }
    float X = 0.0f, Y = 0.0f, Z = 0.0f;
    for (int j = 0; j < 8; ++j) {
        X += R[j] * s.wavelengths->colorMatchingX[j];
        Y += R[j] * s.wavelengths->colorMatchingY[j];
        Z += R[j] * s.wavelengths->colorMatchingZ[j];
    }
    const float px = std::floor(c.pixelPosition.x), py = std::floor(c.pixelPosition.y);
    if (!(px >= 0.0f && py >= 0.0f) || !Tiki::depositable(X, Y, Z)) return false;
    t.deposits.add(solver.image(), {uint32_t(px), uint32_t(py)}, X, Y, Z, c.pixelPosition.x - px,
        c.pixelPosition.y - py);
    return true;
}

void splatLightTree(SampleScope& s, const Camera& camera, double3 target)
{
    SubPath& tree = s.thread.lightPath;
    if (tree.vertexCount < 2 || tree.vertices[0].childCount == 0) return;
    InteriorList& list = tree.lists[0];
    list.reset();
    // Depth first with an explicit stack of (vertex, next child) pairs.
    struct Frame {
        PathVertex* v;
        uint32_t next;
    };
    Frame stack[SubPath::kVertices];
    uint32_t top = 0;
    auto enter = [&](PathVertex& v) {
        const MediumSlot* m = lightMediumOf(tree, v);
        if (v.interiorRef) list.updateFromReference(v.interiorRef);
        if (v.kind != PathVertex::kMedium && v.instance && tree.vertexCount > 1) {
            const RayRecord& first = tree.vertices[1].ray;
            CrossingQuery q;
            q.mediumA = first.enclosing;
            q.mediumB = first.mediumExtinction;
            q.material = partMaterial(*v.instance, v.primitiveIndex);
            q.priority = mediumPriority(m->material);
            list.addCrossing(q, v);
        }
        splatLightVertex(s, camera, v, target);
        if (v.childCount > 1) tree.pushList();
        stack[top++] = {&v, 0};
    };
    const uint32_t first = tree.vertices[0].children[0];
    if (first >= tree.vertexCount) return;
    enter(tree.vertices[first]);
    while (top > 0) {
        Frame& f = stack[top - 1];
        PathVertex& v = *f.v;
        const uint32_t c = std::min(v.childCount, 4u);
        if (f.next > 0 && c > 1) tree.restoreList();
        if (f.next >= c) {
            if (c > 1) tree.popList();
            --top;
            continue;
        }
        const uint32_t k = v.children[f.next++];
        if (k >= tree.vertexCount || top >= SubPath::kVertices) continue;
        PathVertex& child = tree.vertices[k];
        if (!(child.ray.flags & RayRecord::kSameMedium)) {
            const ShadingRecord* rec = static_cast<const ShadingRecord*>(v.hit);
            const void* entered = rec && rec->mediumSigmaT ? static_cast<const void*>(v.material) : nullptr;
            list.cross(*lightMediumOf(tree, v), lightMedia().outer, int32_t(v.exitEntry),
                int32_t(v.instanceIndex), entered);
        }
        enter(child);
    }
}

} // namespace hv::didod
