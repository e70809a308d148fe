#include "didod/core/solvers/legacy/PathGrowth.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "didod/core/lights/Environment.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/SpacePartition.h"
#include "didod/core/sampling/RandomManager.h"
#include "didod/core/scene/RenderFlags.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/materials/SurfaceContext.h"
#include "didod/core/simd/VecMath.h"
#include "didod/core/solvers/legacy/Caustics.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/Interior.h"

namespace hv::didod {

namespace {

double3 wide(float3 n) { return {double(n.x), double(n.y), double(n.z)}; }
float3 narrow(double3 d) { return {float(d.x), float(d.y), float(d.z)}; }

constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kMaxPassThroughs = 4096; // hits one segment may step over

bool finite3(double3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The factor that turns the density of the chain's start into one per area at v (times the cosine
// at v): 1 / d^2, or 1 behind a distant emitter's start, whose beam keeps its density.
double startToArea(const PathVertex& v, const PathVertex& from)
{
    return isDistantStart(from) ? 1.0 : v.inverseDistanceSquared;
}

bool finiteThroughput(const PathVertex& v)
{
    for (float t : v.throughput)
        if (!std::isfinite(t)) return false;
    return std::isfinite(v.pdfProduct.value);
}

// The shading record of a vertex that owns one from the pool (surface, emitter and medium
// vertices); the roots' records are not pool records.
const ShadingRecord* poolRecord(const PathVertex* v)
{
    if (!v || !v->hit || v->kind == PathVertex::kCameraRoot || v->depth <= 1) return nullptr;
    return static_cast<const ShadingRecord*>(v->hit);
}

float inheritedBlur(const PathVertex* parent, float s)
{
    const ShadingRecord* p = poolRecord(parent);
    return std::max(s >= 0.0f ? 1.0f - s : 0.0f, p ? p->blur : 0.0f);
}

// A ray that hit no geometry: the environment's sphere or a light shape. Answers the set-up's
// result (0 or 1), or -1 for a vertex on a light shape, whose set-up goes on.
int setupMissedVertex(PathVertex& v, SubPath& tree, const PathScene& ps, const Ray& ray, bool light)
{
    const Scene& scene = *ps.scene;
    const double3 dir = ray.direction;
    if (light) {
        v.kind = PathVertex::kDegenerate;
        return 0;
    }
    v.flags = PathVertex::kTerminal;
    if (tree.vertexCount > 1 && &v == &tree.vertices[1]) tree.firstRayLeft = true;
    const uint32_t variant = v.ray.kind();
    RayHit shape;
    shape.t = kDistantFar;
    shape.element = kNone;
    shape.instance = kNone;
    const LightShapeList* list = ps.lightShapes[variant];
    if (!list || !intersectLightShapes(*list, ray, shape)) {
        const Instance* env = sceneInstance(scene, Scene::environmentInstance(variant));
        v.shadingNormal = v.geometricNormal = narrow(-dir);
        if (!env || !env->material) {
            v.flags |= PathVertex::kSeesEnvironment;
            v.kind = PathVertex::kEmitter;
            v.position = dir;
            v.distance = 1.0;
            v.inverseDistanceSquared = 1.0;
            return 0;
        }
        // The environment's sphere at the far distance of every query.
        const double d = kDistantFar;
        v.kind = PathVertex::kEmitter;
        v.distance = d;
        v.position = ray.origin + dir * d;
        v.flags |= PathVertex::kFrontSide;
        v.inverseDistanceSquared = 1.0 / (d * d);
        if (env->material->isEmitter() && static_cast<const Emitter*>(env->material)->asIbl()) {
            // An image dome carries the environment: the gather looks its radiance up for the ray's
            // variant, as it does without a dome.
            v.flags |= PathVertex::kSeesEnvironment;
            v.instanceIndex = Scene::environmentInstance(variant);
            v.instance = env;
            v.material = env->material;
            return 1;
        }
        const uint32_t ill = Scene::environmentInstance(Scene::kIlluminationRole);
        const Instance* shown = sceneInstance(scene, ill);
        v.instanceIndex = ill;
        v.instance = shown ? shown : env;
        v.material = v.instance->material;
        ShadingRecord* r = tree.takeShadingRecord(0);
        if (r) {
            r->material = v.material;
            r->instance = v.instance;
            r->wavelengthSet = ps.wavelengths;
            r->frame.setFromNormal(v.shadingNormal);
        }
        v.hit = r;
        return 1;
    }
    v.kind = PathVertex::kEmitter;
    v.distance = std::min(shape.t, kDistantFar);
    v.position = ray.origin + dir * v.distance;
    v.shadingNormal = v.geometricNormal = narrow(-dir);
    v.instanceIndex = shape.instance;
    v.primitiveIndex = shape.element;
    const uint32_t sun = Scene::sunInstance(Scene::kIlluminationRole);
    if (shape.instance < Scene::kReservedInstances && sceneInstance(scene, sun)) v.instanceIndex = sun;
    v.flags |= PathVertex::kFrontSide;
    return -1;
}

} // namespace

bool lightPathsTakePart(const Scene& scene, const Instance& inst, const Material& m)
{
    const uint32_t f = inst.renderFlags;
    return (f & RenderPathVisible) && (f & RenderVisibleToIndirect) && !(f & RenderCapturesShadows)
        && &inst != scene.groundInstance() && !m.isEmitter();
}

namespace {

// Whether the instance takes part where the ray arrives, by its flags and the arriving lobe; false
// marks the vertex degenerate (light paths) or inert (camera paths).
bool takesPartOnArrival(
    PathVertex& v, const Scene& scene, const Instance* inst, const Material* m, bool light)
{
    const uint32_t f = inst->renderFlags;
    const PathVertex* parent = v.ray.parent;
    if (light) {
        if (!lightPathsTakePart(scene, *inst, *m)) {
            v.kind = PathVertex::kDegenerate;
            return false;
        }
    } else {
        if (!(f & RenderPathVisible) || (f & RenderCapturesShadows)) {
            v.kind = PathVertex::kInert;
            return false;
        }
        if (!parent || parent->kind != PathVertex::kMedium) {
            bool seen = true;
            if (v.depth == 2) {
                seen = (f & RenderVisibleToCamera) != 0;
            } else {
                const float r = v.ray.lobeRoughness;
                if (r != -1.0f) {
                    if (isGlossyLobe(r)) {
                        if (v.ray.flags & RayRecord::kSameMedium) {
                            v.flags |= PathVertex::kGlossySameMedium;
                            seen = (f & RenderVisibleInReflection) != 0;
                        } else {
                            v.flags |= PathVertex::kGlossyNewMedium;
                            seen = (f & RenderVisibleInRefraction) != 0;
                        }
                    } else if (std::fabs(r) <= 0.39999998f) {
                        v.flags |= PathVertex::kRough;
                        seen = (f & RenderVisibleToIndirect) != 0;
                    }
                }
                if (seen && v.depth > 2 && !m->isEmitter() && parent && parent->instance
                    && !(parent->instance->renderFlags & RenderCastsShadows))
                    seen = false;
            }
            if (!seen) {
                v.kind = PathVertex::kInert;
                return false;
            }
        }
    }
    return true;
}

// Steps 1-9 of the set-up shared by both forms; the forms differ in `light`.
bool setupVertex(PathVertex& v, SubPath& tree, RandomManager& rng, const PathScene& ps, const Ray& ray,
    const RayHit& hit, bool light)
{
    const Scene& scene = *ps.scene;
    const uint8_t arrivedKind = v.kind;
    v.flags = 0;
    v.distance = hit.t;
    v.primitiveIndex = hit.element;
    v.instanceIndex = hit.instance;
    v.exitEntry = kNone;
    const double3 dir = ray.direction;
    bool onSphere = false; // the point lies on the environment's sphere (light shapes)
    if (hit.element == kNone) {
        const int outcome = setupMissedVertex(v, tree, ps, ray, light);
        if (outcome >= 0) return outcome == 1;
        onSphere = true;
    }
    if (!(v.distance > 0.0) || !std::isfinite(v.distance)) {
        v.kind = PathVertex::kDegenerate;
        return false;
    }
    v.inverseDistanceSquared = 1.0 / (v.distance * v.distance);
    const Instance* inst = sceneInstance(scene, v.instanceIndex);
    const Material* m = inst ? partMaterial(*inst, v.primitiveIndex) : nullptr;
    if (!inst || !m) {
        v.kind = PathVertex::kDegenerate;
        return false;
    }
    if (!takesPartOnArrival(v, scene, inst, m, light)) return false;
    if (m->isEmitter()) {
        v.kind = PathVertex::kEmitter;
    } else {
        v.kind = PathVertex::kSurface;
        const RayRecord& first = tree.vertices.data && tree.vertexCount > 1 ? tree.vertices[1].ray : v.ray;
        CrossingQuery q;
        q.mediumA = first.enclosing;
        q.mediumB = first.mediumExtinction;
        q.material = m;
        q.priority = mediumPriority(v.ray.effectiveMedium().material);
        if (!tree.lists[0].addCrossing(q, v)) {
            v.kind = PathVertex::kPassThrough;
            v.instance = inst;
            v.material = m;
            return false;
        }
        v.exitEntry = uint32_t(q.entryIndex);
        if (q.material) m = q.material;
    }
    // Position and normals.
    float3 s = narrow(-dir), g = narrow(-dir);
    if (onSphere) {
        v.position = ray.origin + dir * v.distance;
    } else {
        inst->intersector->hitPoint(v.position, hit, ray, *inst);
        inst->intersector->hitNormals(g, s, ray, hit, inst->inverse);
    }
    const float gl = length(g);
    if (!(gl > 0.0f) || !std::isfinite(gl) || !finite3(v.position)) {
        v.kind = PathVertex::kDegenerate;
        return false;
    }
    if (!(length(s) > 0.0f) || !std::isfinite(length(s))) s = g;
    const double gd = dot(wide(g), dir);
    v.shadingNormal = g;
    v.geometricNormal = gd > 0.0 ? -g : g;
    if (gd <= 0.0) v.flags |= PathVertex::kFrontSide;
    if (dot(s, v.geometricNormal) < 0.0f) s = -s;
    v.instance = inst;
    v.material = m;
    // Distance from the chain's start.
    const PathVertex* from = v.ray.reference().parent;
    if (!(light && arrivedKind == kExplicitOrigin && from && from->instance && from->instance->intersector
            && from->instance->intersector->outsideSceneBounds)
        && from) {
        const double3 w = v.position - from->position;
        const double l2 = dot(w, w);
        if (!(l2 >= kLeastSquaredLength) || !std::isfinite(l2)) {
            v.kind = PathVertex::kDegenerate;
            return false;
        }
        v.distance = std::sqrt(l2);
        v.inverseDistanceSquared = 1.0 / l2;
    }
    if (light && from && isDistantStart(*from)) v.inverseDistanceSquared = 0.0;
    // The shading record.
    const int bytes = m->hitDataSize();
    ShadingRecord* r = bytes >= 0 ? tree.takeShadingRecord(uint32_t(bytes)) : nullptr;
    if (!r) {
        v.kind = PathVertex::kDegenerate;
        return false;
    }
    if (!onSphere) {
        const float4 t = inst->intersector->tangentAt(hit, inst->transform, 0);
        if (t.x != 0.0f || t.y != 0.0f || t.z != 0.0f)
            r->frame.setFromNormalTangent(s, float3 {t.x, t.y, t.z}, t.w < 0.0f ? -1.0f : 1.0f);
        else
            r->frame.setFromNormal(s);
    } else {
        r->frame.setFromNormal(s);
    }
    r->blur = !light && tree.blurSwitch && from && from->kind != PathVertex::kCameraRoot
        ? inheritedBlur(v.ray.parent, v.ray.lobeRoughness)
        : 0.0f;
    r->blurSecond = 1.0f;
    r->opacity = std::isfinite(m->opacity) ? std::clamp(m->opacity, 0.0f, 1.0f) : 1.0f;
    r->material = m;
    r->instance = inst;
    r->marker = 0;
    r->random = &rng;
    r->wavelengthSet = ps.wavelengths;
    r->lightPath = light;
    r->flags = (v.flags & PathVertex::kFrontSide) ? MaterialHit::kFromOutside : 0u;
    v.hit = r;
    // The point as the material's inputs (textures, bump and normal maps) read it; a material whose
    // inputs are all plain values reads none of it.
    r->context = nullptr;
    if (inst->intersector && m->readsContext) {
        if (onSphere)
            tree.uvs = UvSet {};
        else
            hitUvSet(tree.uvs, *inst, ray, hit);
        tree.shading.setInstance(
            *inst, tree.uvs.uv, r->frame, inst->intersector->localBounds, narrow(v.position));
        if (!onSphere && m->normalInput.connected())
            applyNormalInput(tree.shading, r->frame, *inst, *m, hit, v.geometricNormal);
        r->context = &tree.shading;
    }
    const bool ok = m->setupHit(r->data(), *r);
    r->context = nullptr;
    if (!r->mediumSigmaT && m->setupMedium(r->medium, r->data())) {
        r->mediumSigmaT = r->medium.sigmaT;
        r->mediumSigmaS = r->medium.sigmaS;
        r->mediumAnisotropy = r->medium.anisotropy;
        if (r->mediumKind == MaterialHit::NoMedium) r->mediumKind = MaterialHit::InteriorMedium;
    }
    return ok;
}

// Throughput, distance pdf and pdf chain of a new surface vertex; false ends the path.
bool finishSurfaceVertex(PathVertex& v, const RayRecord& r, const RayHit& hit, const float* p)
{
    const PathVertex& parent = *r.parent;
    const double cos = std::fabs(dot(wide(v.shadingNormal), r.direction));
    // The media of this ray apply over its own length (from its origin to the hit); the
    // distance from the chain's start serves the geometry.
    const double d = hit.element == kNone ? v.distance : hit.t;
    double pd = 1.0;
    alignas(32) float t[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    if (r.mediumExtinction) transmittance(t, r.mediumExtinction, double(float(d)));
    if (r.mediumExtinction && r.mediumScattering) {
        const bool chromatic = r.chromatic == 1 && p;
        float sum = 0.0f;
        for (int i = 0; i < 8; ++i) sum += chromatic ? p[i] * t[i] : t[i];
        pd = chromatic ? double(sum) : 0.125 * double(sum);
        if (chromatic && pd < 1e-16) return false;
        if (chromatic && parent.kind != PathVertex::kMedium && float(d) < 0.0015f)
            transmittance(t, r.mediumExtinction, double(0.0146036f * std::pow(float(d), 0.35f)));
        const float inv = pd > 0.0 ? float(1.0 / pd) : 1.0f;
        for (int i = 0; i < 8; ++i) v.throughput[i] = t[i] * r.weight[i] * parent.throughput[i] * inv;
    } else {
        for (int i = 0; i < 8; ++i) v.throughput[i] = t[i] * r.weight[i] * parent.throughput[i];
    }
    // Passing through a medium is left out of the densities (as the weights leave it out of every
    // strategy): only a collision's density enters them.
    const RayRecord& ref = r.reference();
    if (!ref.parent
        || !chainPdf(
            v.pdfProduct, cos * startToArea(v, *ref.parent) * ref.pdfForward, ref.parent->pdfProduct))
        return false;
    return finiteThroughput(v);
}

PathVertex* createSurface(SubPath& tree, bool& stop, PathVertex& v, RandomManager& rng, const PathScene& ps,
    const Ray& ray, const RayHit& hit, const RayRecord& r, const float* p, bool light)
{
    PathVertex& parent = *r.parent;
    v.hit = nullptr;
    v.ray = r;
    v.lobeRoughness = pathLobeRoughness(parent, r.lobeRoughness);
    const bool ok = setupVertex(v, tree, rng, ps, ray, hit, light);
    auto remove = [&](bool s) -> PathVertex* {
        stop = s;
        tree.dropChild(&v, parent);
        return nullptr;
    };
    if (!ok) {
        if (v.kind == PathVertex::kPassThrough) {
            stop = false;
            tree.unlinkChild(&v, parent);
            if (&v != &tree.scratch) tree.lists[0].appendPending(&v);
            return nullptr;
        }
        if (light || v.kind == PathVertex::kDegenerate) return remove(true);
        if (v.kind == PathVertex::kInert) return remove(false);
    } else {
        v.flags &= uint16_t(~PathVertex::kSamplingSwitch);
    }
    if (light) {
        if (parent.material && parent.material->isEmitter() && v.instance && v.instance->intersector
            && v.instance->intersector->outsideSceneBounds)
            return remove(true);
        if (std::fabs(dot(wide(v.shadingNormal), r.direction)) < kTiny) return remove(true);
    }
    if (!finishSurfaceVertex(v, r, hit, p)) return remove(true);
    v.interiorRef = tree.lists[0].takePending();
    return &v;
}

PathVertex* createMedium(SubPath& tree, PathVertex& parent, const Ray& ray, const RayRecord& r,
    const float* p, double t, bool light, double* areaFactor)
{
    if (!r.mediumExtinction || !(t > 0.0) || !std::isfinite(t)) return nullptr;
    PathVertex* nv = tree.newChild(parent, r);
    if (!nv) return nullptr;
    PathVertex& v = *nv;
    v.ray = r;
    v.lobeRoughness = pathLobeRoughness(parent, r.lobeRoughness);
    v.position = ray.origin + ray.direction * t;
    v.kind = PathVertex::kMedium;
    v.shadingNormal = v.geometricNormal = narrow(-ray.direction);
    alignas(32) float tr[8];
    transmittance(tr, r.mediumExtinction, t);
    const bool chromatic = r.chromatic == 1 && p;
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += (chromatic ? p[i] : 1.0f) * r.mediumExtinction[i] * tr[i];
    const double pd = chromatic ? double(sum) : 0.125 * double(sum);
    if (!light) {
        ShadingRecord* rec = tree.takeShadingRecord(0);
        if (rec) {
            rec->blur = tree.blurSwitch ? inheritedBlur(&parent, r.lobeRoughness) : 0.0f;
            rec->material = parent.material;
            rec->mediumSigmaT = r.mediumExtinction;
            rec->mediumSigmaS = r.mediumScattering;
            rec->mediumAnisotropy = r.mediumAnisotropy;
            rec->frame.setFromNormal(narrow(ray.direction));
        }
        v.hit = rec;
    } else {
        v.hit = nullptr;
    }
    v.distance = t;
    v.exitEntry = kNone;
    v.material = parent.material;
    v.instance = nullptr;
    v.inverseDistanceSquared = 1.0 / (t * t);
    const float inv = pd > 0.0 ? float(1.0 / pd) : 0.0f;
    for (int i = 0; i < 8; ++i) v.throughput[i] = r.weight[i] * parent.throughput[i] * inv * tr[i];
    const RayRecord& ref = r.reference();
    // A ray that continues a chain through pass-through surfaces: the geometry is the chain's,
    // from its start (as for surface vertices); the collision density is this segment's.
    if (&ref != &r && ref.parent) {
        const double3 w = v.position - ref.parent->position;
        const double l2 = dot(w, w);
        if (l2 >= kLeastSquaredLength && std::isfinite(l2)) {
            v.distance = std::sqrt(l2);
            v.inverseDistanceSquared = 1.0 / l2;
        }
    }
    if (light && ref.parent && isDistantStart(*ref.parent)) v.inverseDistanceSquared = 0.0;
    const double factor = ref.parent ? startToArea(v, *ref.parent) * pd * ref.pdfForward : 0.0;
    if (areaFactor) *areaFactor = factor;
    if (!(pd > 0.0) || !ref.parent || !chainPdf(v.pdfProduct, factor, ref.parent->pdfProduct)
        || !finiteThroughput(v)) {
        tree.dropChild(&v, parent);
        return nullptr;
    }
    v.interiorRef = tree.lists[0].takePending();
    v.flags = 0;
    return &v;
}

// The channel probabilities of a chromatic medium for the ray leaving v.
void channelProbabilities(float p[8], const RayRecord& r, const PathVertex& v)
{
    float w[8], s = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float e = r.mediumExtinction[i];
        const float albedo = e > 1e-24f ? r.mediumScattering[i] / e : 0.0f;
        w[i] = albedo * r.weight[i] * v.throughput[i];
        if (!std::isfinite(w[i]) || w[i] < 0.0f) w[i] = 0.0f;
        s += w[i];
    }
    for (int i = 0; i < 8; ++i) p[i] = s > 1e-16f ? w[i] / s : 0.125f;
}

PathVertex* traceSegment(const PathScene& ps, SubPath& tree, PathVertex& v, RandomManager& rng, RayRecord& r,
    const double3* origin, bool light)
{
    Ray ray;
    double t0 = light ? lightRayFrom(v, r, origin, ray) : cameraRayFrom(v, r, ray);
    const bool cameraRay = !light && v.kind == PathVertex::kCameraRoot;
    const bool scattering = r.mediumScattering && r.mediumExtinction;
    float p[8];
    const bool chromatic = scattering && r.chromatic == 1;
    if (chromatic) channelProbabilities(p, r, v);
    for (uint32_t pass = 0; pass < kMaxPassThroughs; ++pass) {
        RayHit hit;
        hit.t = kDistantFar;
        hit.element = kNone;
        hit.instance = kNone;
        if (!isTraceable(ps.scene->spacePartition, ray.origin, ray.direction, t0, cameraRay && pass == 0))
            return nullptr;
        ps.scene->spacePartition.intersectRay(hit, ray, cameraRay, float(t0));
        const bool hitSomething = hit.element != kNone;
        if (scattering) {
            // Free flight from where the ray stands now (the medium forgets the stretch behind it).
            double t = -1.0;
            bool event = false;
            if (!chromatic) {
                if (!light || hitSomething) {
                    const double u = rng.nextDouble();
                    float mean = 0.0f;
                    for (int i = 0; i < 8; ++i) mean += r.mediumExtinction[i];
                    mean *= 0.125f;
                    t = t0 + std::max(-std::log(1.0 - u) / double(mean), kLeastFlight);
                    event = t < (hitSomething ? hit.t : kDistantFar);
                }
            } else {
                const uint32_t c = chooseMediumChannel(p, float(rng.nextDouble()));
                const double u2 = rng.nextDouble();
                const float e = r.mediumExtinction[c];
                if (e > 0.0f) {
                    t = t0 - std::log(1.0 - u2) / double(e);
                    event = (hitSomething ? hit.t : DBL_MAX) > t;
                }
            }
            if (event && std::isfinite(t)) {
                if (light) {
                    double factor = 0.0;
                    return createMedium(tree, v, ray, r, chromatic ? p : nullptr, t, true, &factor);
                }
                return createMedium(tree, v, ray, r, chromatic ? p : nullptr, t, false, nullptr);
            }
        }
        PathVertex* nv = tree.newChild(v, r);
        if (!nv) return nullptr;
        if (light) nv->kind = origin ? kExplicitOrigin : PathVertex::kDegenerate;
        bool stop = false;
        PathVertex* made
            = createSurface(tree, stop, *nv, rng, ps, ray, hit, r, chromatic ? p : nullptr, light);
        if (made) return made;
        if (stop || !hitSomething) return nullptr;
        if (!(hit.t > t0)) return nullptr;
        t0 = hit.t;
    }
    return nullptr;
}

double rayFrom(const PathVertex& v, const RayRecord& r, const double3* origin, bool offset, Ray& out)
{
    out.direction = r.direction;
    out.origin = origin ? *origin : v.position;
    if (offset) {
        float3 n = v.geometricNormal;
        if (dot(wide(n), r.direction) < 0.0) n = -n;
        offsetRayOrigin(out.origin, n);
    }
    return 0.0;
}

} // namespace

bool isDistantStart(const PathVertex& v)
{
    return v.kind == PathVertex::kEmitter && v.depth == 1 && v.instance && v.instance->lightRecord
        && v.instance->lightRecord->directional;
}

uint32_t chooseMediumChannel(const float p[8], float u)
{
    float sum = 0.0f;
    for (uint32_t i = 0; i < 7; ++i) {
        sum += p[i];
        if (sum > u) return i;
    }
    return 7;
}

void transmittance(float out[8], const float* sigma, double d)
{
    alignas(32) float x[8], t[8];
    for (int i = 0; i < 8; ++i) {
        const float e = float(-d * double(sigma[i]));
        x[i] = std::isnan(e) ? -87.3f : std::max(e, -87.3f);
    }
    simd::exp8()(x, t);
    for (int i = 0; i < 8; ++i) out[i] = t[i];
}

float pathLobeRoughness(const PathVertex& parent, float s)
{
    if (parent.depth == 1) return -1.0f;
    const float r = parent.lobeRoughness;
    if (r == -1.0f) return s;
    if (s == -1.0f) return r;
    if (r <= s) return r * std::max(1.0f - (1.0f - s) * (1.0f - s), 0.5f);
    return s * std::max(1.0f - (1.0f - r) * (1.0f - r), 0.5f);
}

bool chainPdf(ExtendedReal& out, double v, const ExtendedReal& parent)
{
    if (!std::isfinite(v) || !std::isfinite(parent.value)) return false;
    constexpr double kDown = 2.938735877055719e-39; // 2^-128
    int32_t e = 0;
    while (v > 1e64) {
        v *= kDown;
        e += 128;
    }
    v *= parent.value;
    e += parent.exp2;
    while (v > 1e64) {
        v *= kDown;
        e += 128;
    }
    out.value = v;
    out.exp2 = e;
    return true;
}

bool setupSurfaceVertex(
    PathVertex& v, SubPath& tree, RandomManager& rng, const PathScene& ps, const Ray& ray, const RayHit& hit)
{
    return setupVertex(v, tree, rng, ps, ray, hit, false);
}

bool setupLightSurfaceVertex(
    PathVertex& v, SubPath& tree, RandomManager& rng, const PathScene& ps, const Ray& ray, const RayHit& hit)
{
    return setupVertex(v, tree, rng, ps, ray, hit, true);
}

PathVertex* createMediumVertex(
    SubPath& tree, PathVertex& parent, const Ray& ray, const RayRecord& r, const float* p, double t)
{
    return createMedium(tree, parent, ray, r, p, t, false, nullptr);
}

PathVertex* createLightMediumVertex(SubPath& tree, PathVertex& parent, const Ray& ray, const RayRecord& r,
    const float* p, double t, double& areaFactor)
{
    return createMedium(tree, parent, ray, r, p, t, true, &areaFactor);
}

PathVertex* createSurfaceVertex(SubPath& tree, bool& stop, PathVertex& v, RandomManager& rng,
    const PathScene& ps, const Ray& ray, const RayHit& hit, const RayRecord& r, const float* p)
{
    return createSurface(tree, stop, v, rng, ps, ray, hit, r, p, false);
}

PathVertex* createLightSurfaceVertex(SubPath& tree, bool& stop, PathVertex& v, RandomManager& rng,
    const PathScene& ps, const Ray& ray, const RayHit& hit, const RayRecord& r, const float* p)
{
    return createSurface(tree, stop, v, rng, ps, ray, hit, r, p, true);
}

double cameraRayFrom(const PathVertex& v, const RayRecord& r, Ray& out)
{
    const bool surface = (v.kind == PathVertex::kEmitter || v.kind == PathVertex::kSurface) && v.depth != 1;
    return rayFrom(v, r, nullptr, surface, out);
}

double lightRayFrom(const PathVertex& v, const RayRecord& r, const double3* origin, Ray& out)
{
    // The start of a point light or of a distant emitter lies on no surface: its first ray leaves
    // the point itself (an offset of 256 float steps per coordinate moves it off its line far from
    // the origin).
    const bool point = v.kind == PathVertex::kEmitter && v.instance
        && ((v.instance->intersector && v.instance->intersector->isPointShape()) || isDistantStart(v));
    const bool surface = (v.kind == PathVertex::kEmitter && !point) || v.kind == PathVertex::kSurface;
    return rayFrom(v, r, origin, surface, out);
}

PathVertex* traceCameraSegment(
    const PathScene& ps, SubPath& tree, PathVertex& v, RandomManager& rng, RayRecord& r)
{
    return traceSegment(ps, tree, v, rng, r, nullptr, false);
}

PathVertex* traceLightSegment(const PathScene& ps, SubPath& tree, PathVertex& v, RandomManager& rng,
    RayRecord& r, const double3* origin)
{
    return traceSegment(ps, tree, v, rng, r, origin, true);
}

} // namespace hv::didod
