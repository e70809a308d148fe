#include "didod/core/solvers/legacy/CameraTree.h"

#include <algorithm>
#include <cmath>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/legacy/CameraSample.h"
#include "didod/core/solvers/legacy/Interior.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/legacy/TikiGuiding.h"
#include "didod/core/solvers/legacy/TikiThread.h"

namespace hv::didod {

namespace {

uint32_t budget(uint32_t v) { return std::min(v, CausticSettings::kNoBudget); }

uint32_t indexOf(const SubPath& tree, const PathVertex& v)
{
    const PathVertex* base = tree.vertices.data;
    if (&v < base || &v >= base + SubPath::kVertices) return SubPath::kVertices;
    return uint32_t(&v - base);
}

} // namespace

SampleScope::SampleScope(const Tiki& s, TikiThread& t, const SpectralConversion::VectorizedData::Sample& wl)
    : solver(s), thread(t), wavelengths(&wl), weights(s), media(t.cameraMedia)
{
    paths.scene = s.renderScene;
    paths.wavelengths = &wl;
    caustics.maxRough = budget(s.settings.bouncesDiffuse);
    caustics.maxGlossy = budget(s.settings.bouncesSpecular);
    caustics.mode = s.settings.caustics;
    caustics.complexity = std::clamp(s.settings.causticsComplexity, 0.01f, 1.0f);
    photons = s.photonMap.photonCount() != 0 && s.photonPaths != 0;
    causticWeights
        = photons || caustics.mode == CausticSettings::None || caustics.mode == CausticSettings::OnlyDirect;
}

const MediumSlot* SampleScope::mediumOf(const PathVertex& v)
{
    if (v.ray.mediumRef) return v.ray.mediumRef;
    MediumSlot& slot = media[indexOf(thread.cameraPath, v)];
    slot = v.ray.medium();
    return &slot;
}

void SampleScope::environment(float out[8], uint32_t variant, double3 direction) const
{
    std::fill(out, out + 8, 0.0f);
    const Scene* scene = paths.scene;
    const Environment* env = scene && variant < 4 ? scene->environment.current[variant] : nullptr;
    if (!env) return;
    const double3 d {double(float(direction.x)), double(float(direction.y)), double(float(direction.z))};
    env->radiance(out, wavelengths, uint8_t(variant), d, thread.filmPosition);
}

float SampleScope::budgetExcess(float rough, float glossy) const
{
    const float e = std::max(rough - float(caustics.maxRough), 0.0f)
        + std::max(glossy - float(caustics.maxGlossy), 0.0f);
    return e * e;
}

void advanceBounces(float& rough, float& glossy, float r)
{
    if (r < 0.0f) return;
    if (r <= 0.55f) {
        rough += 1.0f;
    } else if (r >= 0.75f) {
        glossy += 1.0f;
    } else {
        const float k = 5.0000005f * (r - 0.55f);
        rough += 1.0f - k;
        glossy += k;
    }
}

bool passBudget(double& u, float excess)
{
    if (!(excess > 0.0f)) return true;
    if (double(excess) > u) return false;
    u = (u - excess) / (1.0 - excess);
    return true;
}

float largestWeight(const LobeEntry& l)
{
    float w = l.weight[0];
    for (int k = 1; k < 8; ++k) w = std::max(w, l.weight[k]);
    return w;
}

const MediumSlot* mediumAfterLobe(
    SubPath& tree, const PathVertex& v, const LobeEntry& l, const MediumSlot* medium, const MediumSlot& outer)
{
    const ShadingRecord* rec = static_cast<const ShadingRecord*>(v.hit);
    const void* entered = rec && rec->mediumSigmaT ? static_cast<const void*>(v.material) : nullptr;
    // A pass-through of a surface that bounds a medium (an index-matched boundary) crosses it too.
    const bool bounding = l.smoothness == -1.0f && entered;
    if (!l.enteredIor && !l.mediumChange && !bounding) return medium;
    return tree.lists[0].cross(*medium, outer, int32_t(v.exitEntry), int32_t(v.instanceIndex), entered);
}

bool scatterFromMedium(RayRecord& next, PathVertex& v, const MediumSlot* medium, float rough, float glossy,
    double x, double y, LdsSystemTiki2::Sampler& sampler)
{
    const float g = v.ray.mediumAnisotropy;
    advanceBounces(rough, glossy, std::fabs(g));
    LobeEntry lobe;
    lobe.pdf = sampleSchlickPhaseDouble(lobe.direction, v.ray.direction, g, x, y);
    lobe.pdfReverse = lobe.pdf;
    float sv = 1.0f;
    if (v.ray.chromatic == 1 && v.ray.mediumExtinction && v.ray.mediumScattering) {
        float m = 0.0f;
        for (int i = 0; i < 8; ++i) {
            const float ex = v.ray.mediumExtinction[i];
            m = std::max(m, ex > 1e-24f ? v.ray.mediumScattering[i] / ex : 0.0f);
        }
        if (m < 1.0f) {
            if (sampler.nextDouble() >= double(m)) return false;
            sv = m;
        }
    }
    for (int i = 0; i < 8; ++i)
        lobe.weight[i] = lobe.weightReverse[i] = v.ray.mediumScattering ? v.ray.mediumScattering[i] : 0.0f;
    lobe.smoothness = std::fabs(g);
    lobe.frame = static_cast<const ShadingRecord*>(v.hit);
    makeRayRecord(next, v, 0.0, medium, lobe, &sampler, 1.0, sv);
    next.roughBounces = rough;
    next.glossyBounces = glossy;
    return true;
}

bool startCameraSample(SampleScope& s, const Camera& camera, uint32_t x, uint32_t y, float2 j)
{
    TikiThread& t = s.thread;
    resetCameraSample(t);
    const float2 film {float(x) + j.x, float(y) + j.y};
    return setupCameraSampleRoot(
        t, s.nextRay, camera, *s.wavelengths, t.wavelengthSlot, film, t.sampler.lensSample);
}

LightTile* screenTile(const SampleScope& s, double3 position, double& distance)
{
    distance = 0.0;
    float2 film {0.0f, 0.0f};
    if (!s.solver.camera || !s.solver.camera->projectToPixel(distance, film, position) || !(film.x >= 0.0f)
        || !(film.y >= 0.0f))
        return nullptr;
    return const_cast<TikiGuiding&>(s.solver.guiding).tileAt(uint32_t(film.x), uint32_t(film.y));
}

void traceCameraTree(SampleScope& s, PathVertex& u)
{
    TikiThread& t = s.thread;
    SubPath& tree = t.cameraPath;
    PathVertex* vp = traceCameraSegment(s.paths, tree, u, t.sampler, s.nextRay);
    if (!vp || (vp->flags & PathVertex::kTerminal)) return;
    PathVertex& v = *vp;
    if (tree.vertexCount == 2 && &v == &tree.vertices[1]) s.outer = v.ray.medium();
    double x, y;
    if (v.depth < tree.firstSampledDepth) {
        tree.firstSampledDepth = v.depth;
        x = t.sampler.firstDirectionSample.x;
        y = t.sampler.firstDirectionSample.y;
    } else {
        (void)t.sampler.nextDouble(); // the choice number these draws used to give, kept in the sequence
        const double2 p = t.sampler.nextDouble2();
        x = p.x;
        y = p.y;
    }
    // The light sample takes the lobe's point for its position on the light and a number of the
    // thread's own generator for its choice (of light, of a mesh light's triangle): a choice number
    // from the sampler's sequences ran in step with the point from sample to sample of a pixel, and
    // the pixel's estimate stopped converging.
    v.lightRandoms[0] = t.lightChoice.nextDouble();
    v.lightRandoms[1] = x;
    v.lightRandoms[2] = y;
    if (!v.material || v.material->isEmitter()) return;
    const float R = v.ray.roughBounces, G = v.ray.glossyBounces;
    const uint32_t maxDepth = s.solver.maxPathDepth;
    const MediumSlot* medium = s.mediumOf(v);

    if (v.kind == PathVertex::kMedium) {
        if (v.depth >= maxDepth) return;
        if (!scatterFromMedium(s.nextRay, v, medium, R, G, x, y, t.sampler)) return;
        traceCameraTree(s, v);
        return;
    }

    v.tile = nullptr;
    const uint32_t tiles = s.solver.guiding.flags;
    const bool firstHit = v.ray.parent == &tree.vertices[0];
    if (((tiles & TikiGuiding::kTilesAdaptive) && firstHit) || (tiles & TikiGuiding::kTilesDirect)) {
        double distance = 0.0;
        if (LightTile* tile = screenTile(s, v.position, distance)) {
            if (tiles & TikiGuiding::kTilesDirect) v.tile = tile;
            if ((tiles & TikiGuiding::kTilesAdaptive) && firstHit) tile->raiseMaxValue(float(distance));
        }
    }
    LobeList list;
    list.u = {x, y};
    list.random = &t.sampler;
    list.lightPath = false;
    list.transportBit = uint8_t((v.flags >> 1) & 1u);
    list.roughFlag = std::fabs(v.lobeRoughness) >= 0.93f ? 1 : 0;
    sampleSurfaceLobes(v, list);
    const uint32_t n = list.count;
    if (n == 0) return;
    if (n > 1 && !tree.pushList()) return;
    const Instance* ground = s.paths.scene ? s.paths.scene->groundInstance() : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        const LobeEntry& l = list.entries[i];
        if (!(l.pdf >= 9.999999974752427e-7)) continue;
        const float r = l.smoothness;
        float r2 = R, g2 = G;
        if (r != -1.0f) {
            if (v.depth >= maxDepth) continue;
            advanceBounces(r2, g2, r);
        }
        double u = t.sampler.nextDouble();
        if (!passBudget(u, s.budgetExcess(r2, g2))) break;
        const float c = combineRoughness(v.lobeRoughness, r);
        const float maxW = largestWeight(l);
        const float J = Tiki::cameraSurvival(v.depth, c, maxW);
        if (u >= double(J)) continue;
        const MediumSlot* across = mediumAfterLobe(tree, v, l, medium, s.outer);
        const double cos = std::fabs(dot(widened(v.shadingNormal), l.direction));
        RayRecord next;
        makeRayRecord(next, v, 0.0, across, l, &t.sampler, cos, J);
        next.roughBounces = r2;
        next.glossyBounces = g2;
        const ShadingRecord* rec = static_cast<const ShadingRecord*>(v.hit);
        if ((ground && v.instance == ground) || (rec && (rec->flags & 8u)))
            next.flags |= RayRecord::kAdjusted;
        s.nextRay = next;
        traceCameraTree(s, v);
        if (n > 1) tree.restoreList();
    }
    if (n > 1) tree.popList();
}

bool evalEmitterHit(float result[8], SampleScope& s, const PathVertex& v, uint32_t variant)
{
    const RayRecord& ray = v.ray;
    if (ray.mediumScattering) return false;
    TikiThread& t = s.thread;
    const double u = t.sampler.nextDouble();
    const float excess = s.budgetExcess(ray.roughBounces, ray.glossyBounces);
    if (excess > 0.0f && double(excess) > u) return false;
    if (dot(widened(v.shadingNormal), ray.direction) > -9.999999974752427e-7) return false;
    const Emitter* em
        = v.material && v.material->isEmitter() ? static_cast<const Emitter*>(v.material) : nullptr;
    if (v.flags & PathVertex::kSeesEnvironment) {
        s.environment(result, variant, ray.direction);
    } else if (em && v.hit) {
        const ShadingRecord* rec = static_cast<const ShadingRecord*>(v.hit);
        em->evalEmission(result, rec->data(), rec->toLocal(-ray.direction));
    } else {
        return false;
    }
    if (em && em->normalisedEmission)
        for (int i = 0; i < 8; ++i) result[i] *= t.inverseCameraWeight[i];
    float w = s.causticWeights ? causticWeightAtEmitterHit(v, s.caustics) : 1.0f;
    if (!(em && em->noEmissionMis)) w *= weightEmitterHit(s.weights, v);
    if (!(w >= 1e-9f)) return false;
    if (em && em->lobeFactors) {
        const RayRecord& q = ray.reference();
        if (q.parent && q.parent->kind != PathVertex::kCameraRoot) w *= em->lobeFactor(q.lobeRoughness);
    }
    for (int i = 0; i < 8; ++i) result[i] *= w;
    const PathVertex* p = ray.parent;
    if (p && p->tile && v.instance) {
        const int32_t e = s.weights.emitterIndexOf(v.instance);
        if (e >= 0) p->tile->markSeen(p->ray.parent && p->ray.parent->kind == PathVertex::kCameraRoot, e);
    }
    return true;
}

} // namespace hv::didod
