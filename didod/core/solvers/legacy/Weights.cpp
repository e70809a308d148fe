#include "didod/core/solvers/legacy/Weights.h"

#include <algorithm>
#include <cmath>

#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/legacy/PathGrowth.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "hv_core/base/Check.h"
#include "didod/core/surfaces/LightShapeMath.h"

namespace hv::didod {

namespace {

const RayRecord& rayOf(const PathVertex& v) { return v.ray.reference(); }

float largest(const float W[8])
{
    float m = W[0];
    for (int i = 1; i < 8; ++i) m = std::max(m, W[i]);
    return m;
}

// A strategy's addend to a weight's sums for its density p: p squared (the power heuristic), or
// with "disableMis" 1 for a strategy that can make the path (p above 0), so that a weight is 1 over
// the number of strategies the sums count.
ExtendedReal termOf(const WeightScope& w, const ExtendedReal& p)
{
    if (!w.disableMis) return squared(p);
    return extended(p.value > 0.0 ? 1.0 : 0.0);
}

void addTerm(const WeightScope& w, ExtendedReal& sum, ExtendedReal running, const ExtendedReal& pdf)
{
    running *= pdf;
    addTo(sum, termOf(w, running));
}

// An emitter no camera path hits: a point shape, or a distant emitter (a delta in direction, whose
// far disk only stands for it as the start of its light paths).
bool isSingular(const PathVertex& e)
{
    if (!e.instance || !e.instance->intersector) return false;
    const EmitterRecord* r = e.instance->lightRecord;
    return e.instance->intersector->isPointShape() || (r && r->directional);
}

// Whether a light path can have a vertex where camera vertex v stands: not where light paths end
// (the ground plane, say), so no strategy puts a light vertex there or beyond it.
bool holdsLightVertex(const WeightScope& w, const PathVertex& v)
{
    if (v.kind == PathVertex::kMedium) return true;
    const Scene* scene = w.solver->renderScene;
    return scene && v.instance && v.material && lightPathsTakePart(*scene, *v.instance, *v.material);
}

const Emitter* emitterOf(const PathVertex& e)
{
    return e.material && e.material->isEmitter() ? static_cast<const Emitter*>(e.material) : nullptr;
}

// The survival a path takes when it scatters at medium vertex v: the largest albedo of a chromatic
// medium below 1, else 1 (grey media scatter without a roulette).
float mediumSurvival(const RayRecord& ray)
{
    if (ray.chromatic != 1 || !ray.mediumExtinction || !ray.mediumScattering) return 1.0f;
    float m = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float e = ray.mediumExtinction[i];
        m = std::max(m, e > 1e-24f ? ray.mediumScattering[i] / e : 0.0f);
    }
    return m < 1.0f ? m : 1.0f;
}

// The medium rule of a step over length d of a medium with the channel values a: the collision
// density at its far end when `collision`, else 1 (passing through a medium is left out of every
// strategy's density alike: the connections cannot know it before their shadow test); T takes the
// transmittance.
double mediumStep(float* T, const float* extinction, const float* albedo, double d, bool collision)
{
    float tr[8], p[8];
    for (int i = 0; i < 8; ++i) {
        const double x = std::clamp(-d * double(extinction[i]), -87.3, 88.37626);
        tr[i] = float(std::exp(x));
    }
    float sum = 0.0f;
    for (int i = 0; i < 8; ++i) sum += T[i] * albedo[i];
    for (int i = 0; i < 8; ++i) p[i] = sum > 1e-16f ? T[i] * albedo[i] / sum : 0.125f;
    double m = 0.0;
    for (int i = 0; i < 8; ++i) m += double(p[i]) * tr[i] * extinction[i];
    for (int i = 0; i < 8; ++i) T[i] *= tr[i];
    return collision ? m : 1.0;
}

// The length of the first segment of the chain that reaches v (from the chain's start, the parent
// of v's ray, to the first surface the chain passed): the stretch of the start's medium.
double firstSegmentLength(const PathVertex& v)
{
    const PathVertex* w = &v;
    while (w->ray.chainStart && w->ray.parent) w = w->ray.parent;
    const PathVertex* u = w->ray.parent;
    if (w == &v || !u) return v.distance;
    return length(w->position - u->position);
}

// The medium factor of the reverse step from v to the parent u of its ray (rayOf(v)): the collision
// density of u's medium over the chain's first segment when u is a medium vertex, else 1.
double mediumAtParent(float* T, const PathVertex& v, bool collision)
{
    const RayRecord& ray = rayOf(v);
    if (!ray.mediumScattering || !ray.mediumExtinction) return 1.0;
    float albedo[8];
    for (int i = 0; i < 8; ++i)
        albedo[i]
            = ray.mediumExtinction[i] > 1e-24f ? ray.mediumScattering[i] / ray.mediumExtinction[i] : 0.0f;
    return mediumStep(T, ray.mediumExtinction, albedo, firstSegmentLength(v), collision);
}

} // namespace

ExtendedReal squared(const ExtendedReal& a)
{
    ExtendedReal r;
    r.value = a.value * a.value;
    r.exp2 = a.exp2 * 2;
    r.normalise();
    return r;
}

void addTo(ExtendedReal& sum, const ExtendedReal& term)
{
    if (term.value == 0.0) return;
    if (sum.value == 0.0) {
        sum = term;
        return;
    }
    const int32_t k = sum.exp2 - term.exp2;
    if (k == 0) {
        sum.value += term.value;
    } else if (k > 0) {
        if (k <= 1023) sum.value += std::ldexp(term.value, -k);
    } else {
        if (-k <= 1023)
            sum.value = term.value + std::ldexp(sum.value, k);
        else
            sum.value = term.value;
        sum.exp2 = term.exp2;
    }
    sum.normalise();
}

double weightRatio(const ExtendedReal& c, const ExtendedReal& s)
{
    if (!(c.value >= 1e-256) || !(s.value > 0.0)) return 0.0;
    double r = c.value / s.value;
    if (c.exp2 != s.exp2) r = std::ldexp(r, c.exp2 - s.exp2);
    // The current strategy is one term of the sum: a weight above 1 means a term went missing.
    HV_DCHECK_LE(std::isnan(r) ? 0.0 : r, 1.0 + 1e-5);
    return r;
}

float combineRoughness(float a, float b)
{
    if (a == -1.0f) return b;
    if (b == -1.0f) return a;
    const float lo = std::min(a, b), hi = std::max(a, b);
    return lo * std::max(1.0f - (1.0f - hi) * (1.0f - hi), 0.5f);
}

WeightScope::WeightScope(const Tiki& s)
    : solver(&s), mode(s.mode), disableMis(s.disableMis), uniqueUnion(s.uniqueUnion)
{ }

double WeightScope::directLightPdf(
    const PathVertex& v, const PathVertex& e, bool otherSide, bool direct) const
{
    if (v.kind == PathVertex::kCameraRoot) return 0.0;
    // The mask direct lighting at v chooses with: its tile's, all emitters without one.
    const uint64_t mask = TikiGuiding::activeMask(v.tile, direct);
    const double p = solver->evalDirectLight(v, e, otherSide, mask, e.position);
    return std::isfinite(p) ? p : 0.0;
}

const EmitterRecord* WeightScope::emitterRecordOf(const Instance* instance) const
{
    if (!instance || !solver->renderScene) return nullptr;
    const Vector<EmitterRecord>& lights = solver->renderScene->lights.sampled;
    for (uint64_t i = 0; i < lights.size; ++i)
        if (lights[i].instance == instance) return &lights[i];
    return nullptr;
}

int32_t WeightScope::emitterIndexOf(const Instance* instance) const
{
    const EmitterRecord* r = emitterRecordOf(instance);
    return r ? int32_t(r - solver->renderScene->lights.sampled.data) : -1;
}

double WeightScope::guideDensity(const EmitterRecord* record, double3 at, float3 normal, double3 toward) const
{
    if (!record || record->guideIndex < 0 || !record->material || !record->material->isEmitter()) return 1.0;
    const Vector<EmitterGuide, true>& guides = solver->guiding.emitterGuides;
    if (uint64_t(record->guideIndex) >= guides.size) return 1.0;
    const EmitterGuide& g = guides[uint64_t(record->guideIndex)];
    if (!g.ready) return 1.0;
    if (record->directional && record->instance && solver->renderScene) {
        // The disk lies in the plane through c - R axis across the axis; `at` moves onto it along
        // the axis.
        const LightSet& lights = solver->renderScene->lights;
        const double3 axis = widened(planeNormalDouble(*record->instance));
        const double3 c = solver->sceneCentre();
        const double3 a = c - axis * lights.sphereRadius;
        const double3 b = at - axis * dot(at - a, axis);
        return g.pdf(c, a, b, lights.inverseSphereRadius);
    }
    Frame f;
    f.setFromNormal(normal);
    double2 u;
    if (!static_cast<const Emitter*>(record->material)->emissionNumbers(inFrame(f, toward), u)) return 1.0;
    return g.pdf(u);
}

double WeightScope::distantStartDensity(const EmitterRecord& record, double3 at) const
{
    const double pick = solver->emitterPickPdf();
    if (pick == 0.0 || !record.instance) return 0.0;
    // The start's normal and direction are the axis.
    const float3 axis = planeNormalDouble(*record.instance);
    // Its light paths start on the disk across the scene's bounding sphere and travel along the axis:
    // a point off that beam (the ground beyond the scene, say) is reached by none.
    const double r = solver->renderScene ? solver->renderScene->lights.sphereRadius : 0.0;
    const double3 d = at - solver->sceneCentre(), a = widened(axis);
    const double3 off = d - a * dot(d, a);
    if (!(dot(off, off) <= r * r)) return 0.0;
    return solver->distantStartPdf() * pick * guideDensity(&record, at, axis, widened(axis));
}

double WeightScope::emitterStartPdf(const PathVertex& e) const
{
    const EmitterRecord* r = emitterRecordOf(e.instance);
    return r ? solver->emitterPdf(*r, e.primitiveIndex) : 0.0;
}

double reverseStepPdf(const WeightScope& w, float* T, const PathVertex& v, const float W[8], uint32_t depth,
    double r, float g, bool collision, bool lightSide, float* survival)
{
    (void)w;
    const RayRecord& ray = rayOf(v);
    float local[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float* t = T ? T : local;
    for (int i = 0; i < 8; ++i) t[i] *= W[i];
    float s = 0.0f;
    if (v.kind == PathVertex::kMedium) {
        // The path scatters at v in v's own medium (the last ray of its chain).
        s = mediumSurvival(v.ray);
        const float m = largest(t);
        if (m > 1e16f)
            for (int i = 0; i < 8; ++i) t[i] /= m;
    } else {
        const float maxW = largest(W);
        s = lightSide ? Tiki::lightSurvival(depth, g, maxW) : Tiki::cameraSurvival(depth, g, maxW);
    }
    if (survival) *survival = s;
    return r * v.inverseDistanceSquared * s * mediumAtParent(t, v, collision) * ray.originCosine;
}

double connectionStepPdf(const WeightScope& w, float* T, const PathVertex& v, const float W[8],
    uint32_t depth, double r, float g, double geometry, bool collision, bool lightSide,
    const float* extinction, const float* albedo, double length)
{
    (void)w;
    const float maxW = largest(W);
    float s = lightSide ? Tiki::lightSurvival(depth, g, maxW) : Tiki::cameraSurvival(depth, g, maxW);
    if (!extinction || !albedo) {
        if (T)
            for (int i = 0; i < 8; ++i) T[i] *= W[i];
        return s * r * geometry;
    }
    float local[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float* t = T ? T : local;
    for (int i = 0; i < 8; ++i) t[i] *= W[i];
    if (v.kind == PathVertex::kMedium) s = mediumSurvival(v.ray);
    return s * r * geometry * mediumStep(t, extinction, albedo, length, collision);
}

ExtendedReal sumCameraSide(const WeightScope& w, float* T, const PathVertex* v, float g, const RayRecord* q,
    ExtendedReal& running, uint32_t c)
{
    ExtendedReal sum;
    sum.value = 0.0;
    for (;;) {
        if ((q->flags & RayRecord::kAdjusted) || !holdsLightVertex(w, *v)) return sum;
        const RayRecord& p = rayOf(*v);
        const PathVertex* u = p.parent;
        if (!u || u->kind == PathVertex::kCameraRoot) break;
        // The connection of u (camera side) with v (light side).
        if (!isSpecularLobe(q->lobeRoughness) && !isSpecularLobe(p.lobeRoughness)
            && v->kind != PathVertex::kMedium && u->kind != PathVertex::kMedium)
            addTerm(w, sum, running, u->pdfProduct);
        if (q->lobeRoughness >= 0.0f) {
            ++c;
            g = combineRoughness(g, q->lobeRoughness);
        }
        running *= reverseStepPdf(
            w, T, *v, q->reverseWeight, c, q->reversePdf, g, u->kind == PathVertex::kMedium, true);
        q = &p;
        v = u;
    }
    // The light path reaching the lens from v.
    const PathVertex* root = rayOf(*v).parent;
    if (root && !isSpecularLobe(q->lobeRoughness) && v->kind != PathVertex::kMedium)
        addTerm(w, sum, running, root->pdfProduct);
    return sum;
}

void sumLightSide(const WeightScope& w, float* T, const PathVertex* v, float g, const RayRecord* q,
    ExtendedReal& running, uint32_t c, ExtendedReal& chain, ExtendedReal& root)
{
    chain.value = 0.0;
    chain.exp2 = 0;
    root = chain;
    for (;;) {
        const RayRecord& p = rayOf(*v);
        const PathVertex* u = p.parent;
        if (!u) return;
        if (u->kind == PathVertex::kEmitter) break;
        if (!isSpecularLobe(q->lobeRoughness) && !isSpecularLobe(p.lobeRoughness)
            && v->kind != PathVertex::kMedium && u->kind != PathVertex::kMedium)
            addTerm(w, chain, running, u->pdfProduct);
        if (q->lobeRoughness >= 0.0f) {
            ++c;
            g = combineRoughness(g, q->lobeRoughness);
        }
        running *= reverseStepPdf(
            w, T, *v, q->reverseWeight, c, q->reversePdf, g, u->kind == PathVertex::kMedium, false);
        q = &p;
        v = u;
    }
    const PathVertex& L = *rayOf(*v).parent;
    const RayRecord& p = rayOf(*v);
    const double e = w.directLightPdf(*v, L, !(q->flags & RayRecord::kSameMedium), false);
    if (!isSpecularLobe(q->lobeRoughness) && e >= 1e-24) {
        ExtendedReal t = running;
        t *= e;
        addTo(root, termOf(w, t));
    }
    if (!isSingular(L)) {
        if (q->lobeRoughness >= 0.0f) {
            ++c;
            g = combineRoughness(g, q->lobeRoughness);
        }
        // A camera path scattering at a medium vertex takes the medium's survival.
        const float survival = v->kind == PathVertex::kMedium
            ? mediumSurvival(v->ray)
            : Tiki::cameraSurvival(c, g, largest(q->reverseWeight));
        const double h = q->reversePdf * v->inverseDistanceSquared * survival * p.originCosine;
        running *= h;
        addTo(root, termOf(w, running));
    }
}

float weightEmitterHit(const WeightScope& w, const PathVertex& e)
{
    if (w.uniqueUnion && w.disableMis) return 1.0f;
    const RayRecord& er = rayOf(e);
    const PathVertex* q = er.parent;
    if (!q || q->kind == PathVertex::kCameraRoot) return 1.0f;
    if (w.mode == Tiki::kPpt) return 1.0f;
    // Direct lighting takes no sample through a specular lobe nor at a medium vertex: with it the
    // only strategy, such a hit is the path's one estimate.
    if (w.mode == Tiki::kPtdl)
        return isSpecularLobe(er.lobeRoughness) || q->kind == PathVertex::kMedium ? 1.0f : 0.0f;
    if (w.mode == Tiki::kLt) return 0.0f;
    const bool two = w.mode == Tiki::kPtmis || (w.mode == Tiki::kBpt && (q->flags & 0x100));
    const PathVertex* qp = rayOf(*q).parent;
    const bool firstHit = qp && qp->kind == PathVertex::kCameraRoot;
    const double n = w.directLightPdf(*q, e, false, firstHit);
    if (n < 0.0) return 1.0f;
    const bool lightable = n >= 1e-24 && !isSpecularLobe(er.lobeRoughness);
    const ExtendedReal current = termOf(w, e.pdfProduct);
    ExtendedReal sum = current;
    if (lightable) addTerm(w, sum, extended(n), q->pdfProduct);
    // No light path reaches a distant emitter's far disk.
    const EmitterRecord* record = w.emitterRecordOf(e.instance);
    if (!two && !(record && record->directional)) {
        const Emitter* em = emitterOf(e);
        if (em) {
            Frame f;
            f.setFromNormal(e.geometricNormal);
            const double3 toward = unitOf(q->position - e.position);
            const double ep = em->emissionPdf(inFrame(f, toward))
                * w.guideDensity(record, e.position, e.geometricNormal, toward);
            if (ep >= 1e-6) {
                float copy[8] = {1, 1, 1, 1, 1, 1, 1, 1};
                float* T = (er.flags & RayRecord::kScatteredInMedium) ? copy : nullptr;
                // The light path from e reaches q, scattering there when q is a medium vertex.
                float local[8] = {1, 1, 1, 1, 1, 1, 1, 1};
                const double m = mediumAtParent(T ? T : local, e, q->kind == PathVertex::kMedium);
                ExtendedReal running = extended(w.emitterStartPdf(e));
                running *= e.inverseDistanceSquared * ep * er.originCosine * m;
                // The light tree's path roughness leaves out the emitted lobe, as the camera tree's
                // leaves out the lens's.
                addTo(sum, sumCameraSide(w, T, q, -1.0f, &er, running, 1));
            }
        }
    }
    return float(weightRatio(current, sum));
}

float weightDirectLight(const WeightScope& w, const DirectLightSample& s, uint32_t lobe, bool twoOnly)
{
    if (w.uniqueUnion && w.disableMis) return 1.0f;
    if (w.mode == Tiki::kPtdl) return 1.0f;
    if (w.mode == Tiki::kPpt || w.mode == Tiki::kLt) return 0.0f;
    const PathVertex& c = *s.vertex;
    const ConnectionLobe& l = s.lobes->entries[lobe];
    const ShadingRecord* rec = static_cast<const ShadingRecord*>(c.hit);
    // No light path reaches c where light paths end: hitting the emitter and direct lighting are
    // the strategies left.
    bool two = w.mode == Tiki::kPtmis || twoOnly || (rec && (rec->flags & 8u)) || !holdsLightVertex(w, c);
    // A distant emitter is a delta in direction: nothing hits it; its light paths start on the disk
    // across the scene's bounding sphere and travel along its axis.
    const bool distant = s.emitter && s.emitter->directional;
    const bool singular = distant || !s.emitter || !s.emitter->instance || !s.emitter->instance->intersector
        || s.emitter->instance->intersector->isPointShape();
    ExtendedReal current = c.pdfProduct;
    current *= s.pdf;
    current = termOf(w, current);
    ExtendedReal sum = current;
    if (!singular) {
        const float g = combineRoughness(c.lobeRoughness, l.roughness);
        ExtendedReal h = c.pdfProduct;
        h *= std::fabs(s.cosEmitter) * Tiki::cameraSurvival(c.depth, g, largest(l.weight)) * l.pdf
            * s.inverseDistanceSquared;
        addTo(sum, termOf(w, h));
    }
    if (two || !s.emitter) return float(weightRatio(current, sum));
    // The density of the light path's first vertex, at c.
    ExtendedReal running;
    if (distant) {
        // Its start's density carries on along the beam: no 1 / d^2.
        running = extended(w.distantStartDensity(*s.emitter, c.position));
        running *= std::fabs(s.cosVertex);
    } else {
        const Emitter* em = s.emitter->material && s.emitter->material->isEmitter()
            ? static_cast<const Emitter*>(s.emitter->material)
            : nullptr;
        if (!em) return float(weightRatio(current, sum));
        Frame f;
        f.setFromNormal(s.normal);
        const double3 toward = unitOf(c.position - s.position);
        const double ep
            = em->emissionPdf(inFrame(f, toward)) * w.guideDensity(s.emitter, s.position, s.normal, toward);
        if (!(ep >= 1e-6)) return float(weightRatio(current, sum));
        running = extended(w.solver->emitterPdf(*s.emitter, s.primitive));
        running *= ep * std::fabs(s.cosVertex) * s.inverseDistanceSquared;
    }
    const RayRecord& cr = rayOf(c);
    const PathVertex* p = cr.parent;
    if (p && p->kind == PathVertex::kCameraRoot) {
        addTerm(w, sum, running, p->pdfProduct);
    } else if (p) {
        if (!isSpecularLobe(cr.lobeRoughness) && p->kind != PathVertex::kMedium)
            addTerm(w, sum, running, p->pdfProduct);
        const float g = l.roughness; // the emitted lobe is not in a light path's roughness
        float copy[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        float* T = (cr.flags & RayRecord::kScatteredInMedium) ? copy : nullptr;
        running *= reverseStepPdf(
            w, T, c, l.weightReverse, 2, l.pdfReverse, g, p->kind == PathVertex::kMedium, true);
        addTo(sum, sumCameraSide(w, T, p, g, &cr, running, 2));
    }
    return float(weightRatio(current, sum));
}

float weightCameraConnection(
    const WeightScope& w, const PathVertex& l, const CameraConnectionSample& s, uint32_t lobe)
{
    if (w.uniqueUnion && w.disableMis) return 1.0f;
    if (w.mode == Tiki::kLt) return 1.0f;
    if (w.mode != Tiki::kBpt) return 0.0f;
    const ConnectionLobe& e = s.lobes->entries[lobe];
    const ExtendedReal current = termOf(w, l.pdfProduct);
    ExtendedReal sum = current;
    ExtendedReal running = extended(s.directionPdf);
    running *= std::fabs(s.cosVertex) * s.inverseDistanceSquared;
    const RayRecord& lr = rayOf(l);
    const PathVertex* L = lr.parent;
    if (!L) return 0.0f;
    if (L->kind == PathVertex::kEmitter) {
        const double d = w.directLightPdf(l, *L, s.cosVertex < 0.0, true);
        if (d >= 1e-24) {
            ExtendedReal t = running;
            t *= d;
            addTo(sum, termOf(w, t));
        }
        if (!isSingular(*L) && e.pdfReverse > 0.0 && e.roughness >= 0.0f) {
            const double h = e.pdfReverse * l.inverseDistanceSquared
                * Tiki::cameraSurvival(2, e.roughness, largest(e.weightReverse)) * lr.originCosine;
            ExtendedReal t = running;
            t *= h;
            addTo(sum, termOf(w, t));
        }
        return float(weightRatio(current, sum));
    }
    if (!isSpecularLobe(lr.lobeRoughness) && L->kind != PathVertex::kMedium)
        addTerm(w, sum, running, L->pdfProduct);
    float copy[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    float* T = (lr.flags & RayRecord::kScatteredInMedium) ? copy : nullptr;
    running *= reverseStepPdf(
        w, T, l, e.weightReverse, 2, e.pdfReverse, e.roughness, L->kind == PathVertex::kMedium, false);
    ExtendedReal chain, root;
    sumLightSide(w, T, L, e.roughness, &lr, running, 2, chain, root);
    addTo(sum, chain);
    addTo(sum, root);
    return float(weightRatio(current, sum));
}

double weightConnection(const WeightScope& w, const PathVertex& c, const PathVertex& l,
    const Connection& conn, uint32_t a, uint32_t b, const float* medium, const float* reference)
{
    // One strategy shown alone keeps its weight unless weighting is off too.
    if (w.uniqueUnion && w.disableMis) return 1.0;
    if (w.mode != Tiki::kBpt) return 0.0;
    const ConnectionLobe& la = conn.fromLobes.entries[a];
    const ConnectionLobe& lb = conn.toLobes.entries[b];
    float albedo[8];
    const float* ext = nullptr;
    if (medium && reference) {
        for (int i = 0; i < 8; ++i) albedo[i] = reference[i] > 1e-24f ? medium[i] / reference[i] : 0.0f;
        ext = medium;
    }
    const RayRecord& cr = rayOf(c);
    const RayRecord& lr = rayOf(l);
    float lightCopy[8], cameraCopy[8];
    std::copy(c.throughput, c.throughput + 8, lightCopy);
    std::copy(l.throughput, l.throughput + 8, cameraCopy);
    float* TL = (medium || (lr.flags & RayRecord::kScatteredInMedium)) ? lightCopy : nullptr;
    float* TC = (medium || (cr.flags & RayRecord::kScatteredInMedium)) ? cameraCopy : nullptr;
    ExtendedReal current = c.pdfProduct;
    current *= l.pdfProduct;
    current = termOf(w, current);
    ExtendedReal sum = current;
    // Light side: the camera path continued through l toward the light root.
    {
        float g = combineRoughness(c.lobeRoughness, la.roughness);
        ExtendedReal running = c.pdfProduct;
        running *= connectionStepPdf(w, TL, c, la.weight, c.depth, la.pdf, g,
            std::fabs(conn.cosTo) * conn.inverseDistanceSquared, l.kind == PathVertex::kMedium, false, ext,
            albedo, conn.distance);
        g = combineRoughness(g, lb.roughness);
        const PathVertex* L = lr.parent;
        if (L && L->kind == PathVertex::kEmitter) {
            const double e = w.directLightPdf(l, *L, conn.cosTo < 0.0, false);
            if (e >= 1e-24) {
                ExtendedReal t = running;
                t *= e;
                addTo(sum, termOf(w, t));
            }
            if (!isSingular(*L)) {
                ExtendedReal t = running;
                t *= lb.pdfReverse * l.inverseDistanceSquared
                    * Tiki::cameraSurvival(c.depth + 1, g, largest(lb.weightReverse)) * lr.originCosine;
                addTo(sum, termOf(w, t));
            }
        } else if (L) {
            if (!isSpecularLobe(lr.lobeRoughness) && L->kind != PathVertex::kMedium)
                addTerm(w, sum, running, L->pdfProduct);
            running *= reverseStepPdf(w, TL, l, lb.weightReverse, c.depth + 1, lb.pdfReverse, g,
                L->kind == PathVertex::kMedium, false);
            ExtendedReal chain, root;
            sumLightSide(w, TL, L, g, &lr, running, c.depth + 1, chain, root);
            addTo(sum, chain);
            addTo(sum, root);
        }
    }
    // Camera side: the light path continued through c toward the camera (none where light paths
    // end).
    if (holdsLightVertex(w, c)) {
        float g = combineRoughness(l.lobeRoughness, lb.roughness);
        ExtendedReal running = l.pdfProduct;
        running *= connectionStepPdf(w, TC, l, lb.weight, l.depth, lb.pdf, g,
            std::fabs(conn.cosFrom) * conn.inverseDistanceSquared, c.kind == PathVertex::kMedium, true, ext,
            albedo, conn.distance);
        const PathVertex* P = cr.parent;
        if (P && P->kind == PathVertex::kCameraRoot) {
            if (c.kind != PathVertex::kMedium) addTerm(w, sum, running, P->pdfProduct);
        } else if (P) {
            if (!isSpecularLobe(cr.lobeRoughness) && P->kind != PathVertex::kMedium)
                addTerm(w, sum, running, P->pdfProduct);
            g = combineRoughness(g, la.roughness);
            running *= reverseStepPdf(w, TC, c, la.weightReverse, l.depth + 1, la.pdfReverse, g,
                P->kind == PathVertex::kMedium, true);
            addTo(sum, sumCameraSide(w, TC, P, g, &cr, running, l.depth + 1));
        }
    }
    return weightRatio(current, sum);
}

} // namespace hv::didod
