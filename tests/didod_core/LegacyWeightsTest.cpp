// The legacy solver's multiple-importance weights: the extended-range sums, and on paths traced in
// lit scenes (camera paths, and the light paths made of their points) the weights of every strategy
// the mode combines summing to 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/solvers/LightChoice.h"
#include "didod/core/solvers/legacy/CameraSample.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connection.h"
#include "didod/core/solvers/legacy/DirectLight.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/Lobes.h"
#include "didod/core/solvers/legacy/PathGrowth.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "bench/peer/PeerBox.h"
#include "tests/didod_core/LegacyTransportKit.h"

using namespace transportkit;

TEST(LegacyWeights, ExtendedSumsKeepTheirRange)
{
    ExtendedReal a = extended(1e300);
    a *= 1e-300;
    EXPECT_NEAR(a.toDouble(), 1.0, 1e-12);
    // Addends far apart keep the larger; close ones add.
    ExtendedReal big = extended(1.0);
    for (int i = 0; i < 9; ++i) big *= 1e300; // about 2^8970
    ExtendedReal sum = big;
    addTo(sum, extended(1.0));
    EXPECT_EQ(sum.value, big.value);
    EXPECT_EQ(sum.exp2, big.exp2);
    ExtendedReal s2 = extended(3.0);
    addTo(s2, extended(0.5));
    EXPECT_DOUBLE_EQ(s2.toDouble(), 3.5);
    EXPECT_DOUBLE_EQ(weightRatio(squared(extended(1.0)), squared(extended(2.0))), 0.25);
    ExtendedReal tiny;
    tiny.value = 1e-300; // a squared pdf below 1e-256 weighs nothing
    EXPECT_EQ(weightRatio(tiny, extended(1.0)), 0.0);
    EXPECT_FLOAT_EQ(combineRoughness(-1.0f, 0.3f), 0.3f);
    EXPECT_FLOAT_EQ(combineRoughness(0.5f, 0.9f), 0.5f * 0.99f);
    EXPECT_FALSE(isSpecularLobe(0.995f));
    EXPECT_TRUE(isSpecularLobe(-0.996f));
}

namespace {

// A solver whose camera trees a test traces by hand.
struct TraceRig : HandRig {
    using HandRig::HandRig;
    // The camera tree of sample n (of pixel n mod 32, n / 32 mod 32); false without a root.
    bool trace(SampleScope& sc, uint32_t n)
    {
        const uint32_t x = n % 32, y = (n / 32) % 32;
        t.sampler.startPixel(x, y, n);
        if (!startCameraSample(sc, *tiki.camera, x, y, t.sampler.pixelSample)) return false;
        traceCameraTree(sc, t.cameraPath.vertices[0]);
        return true;
    }
    // Direct lighting at q draws its points with the density the weights read.
    void expectChoiceDensity(const WeightScope& w, const PathVertex& q, bool firstHit)
    {
        LightVertex lv;
        lv.position = q.position;
        lv.testData = q.geometricNormal;
        LightPathState state;
        state.kind = LightPathState::kBothSides;
        const uint64_t mask = TikiGuiding::activeMask(q.tile, firstHit);
        const double2 u = t.sampler.nextDouble2();
        if (!tiki.sampleLight(lv, state, mask, t.sampler.nextDouble(), u.x, u.y, 0.0)) return;
        PathVertex ev;
        ev.instance = lv.light->instance;
        ev.primitiveIndex = lv.sample.element;
        ev.position = lv.sample.position;
        const double want = lv.sample.pdf * lv.weight;
        EXPECT_NEAR(w.directLightPdf(q, ev, false, firstHit), want, 1e-9 * want);
    }
};

// The direct-light weight (lobe 0) of the path that direct lighting at q makes toward the point of
// emitter vertex e, chosen with density pdf; false when the connection cannot be set up.
bool directLightWeight(const WeightScope& w, const PathVertex& q, const PathVertex& e, double pdf, float& out)
{
    EmitterPoint p;
    p.position = e.position;
    p.normal = e.geometricNormal;
    p.emitter = e.instance;
    Connection c;
    if (!setupLightConnection(c, q, p)) return false;
    evaluateLightConnectionLobes(c);
    EXPECT_GE(c.fromLobes.count, 1u);
    if (c.fromLobes.count == 0) return false;
    DirectLightSample d;
    d.emitter = w.emitterRecordOf(e.instance);
    EXPECT_NE(d.emitter, nullptr);
    d.primitive = e.primitiveIndex;
    d.position = e.position;
    d.normal = e.geometricNormal;
    d.pdf = pdf;
    d.inverseDistanceSquared = c.inverseDistanceSquared;
    d.cosVertex = c.cosFrom;
    d.cosEmitter = c.cosTo;
    d.vertex = &q;
    d.lobes = &c.fromLobes;
    out = weightDirectLight(w, d, 0, false);
    return true;
}

// Whether q's parent is the camera root (q a first hit).
bool firstHitOf(const PathVertex& q)
{
    const PathVertex* p = q.ray.reference().parent;
    return p && p->kind == PathVertex::kCameraRoot;
}

} // namespace

// Camera trees traced through a lit scene; at every emitter hit the hit weight and the direct-light
// weight of the same path at its parent sum to 1 in the two-strategy mode.
TEST(LegacyWeights, HitAndDirectLightWeightsOfOnePathSumToOne)
{
    for (const bool disableMis : {false, true}) {
        LegacyScene s(32, 32, 1);
        s.litDisk(15.0, 75);
        Tiki& tiki = s.make("ptmis", 1);
        s.uniformSky(0.0f);
        if (disableMis) s.set("disableMis", "true");
        TraceRig rig(s, tiki);
        ASSERT_GT(s.world.render.lights.sampled.size, 0u)
            << s.world.render.lights.unsampled.size << " unsampled, " << s.world.render.instances.size
            << " instances";
        uint32_t checked = 0, hits = 0, deep = 0;
        for (uint32_t n = 0; n < 3000; ++n) {
            SampleScope sc(tiki, rig.t, wavelengthRecord(rig.table.samples, n));
            if (!rig.trace(sc, n)) continue;
            const SubPath& tree = rig.t.cameraPath;
            deep += tree.vertexCount > 2;
            for (uint32_t k = 2; k < tree.vertexCount; ++k) {
                const PathVertex& hit = tree.vertices[k];
                const PathVertex* q = hit.ray.reference().parent;
                if (hit.kind != PathVertex::kEmitter || !hit.instance || !q
                    || q->kind == PathVertex::kCameraRoot)
                    continue;
                const float wh = weightEmitterHit(sc.weights, hit);
                ++hits;
                // The same path made by direct lighting at q toward the hit point.
                float wd = 0.0f;
                if (!directLightWeight(
                        sc.weights, *q, hit, sc.weights.directLightPdf(*q, hit, false, true), wd))
                    continue;
                EXPECT_NEAR(double(wh) + double(wd), 1.0, 1e-4) << "depth " << hit.depth << " hit " << wh;
                ++checked;
                rig.expectChoiceDensity(sc.weights, *q, true);
            }
        }
        EXPECT_GT(checked, 20u) << hits << " hits, " << deep << " deep";
    }
}

// The same two strategies on paths made consistent in the test: the emitter hit moved onto the
// sampled ray at its distance from the parent (a traced hit lies off that ray by the offset of the
// ray's origin, which is what limits the traced paths above to about 1e-4) and its pdf product
// chained from the parent's with the geometric normal the direct-light density reads. Then the
// weights sum to 1 within 1e-6, also when a second emitter is masked out of the parent's tile:
// direct lighting cannot pick it, and a hit on it keeps the whole weight.
TEST(LegacyWeights, WeightsOfConsistentPathsSumToOne)
{
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked ? "masked emitter" : "every emitter");
        LegacyScene s(32, 32, 1);
        s.litDisk(15.0, 75);
        sdk::Node e2 = s.world.make("emitter", "glow2");
        e2[String("unit")].setString(String("luminance"));
        e2[String("energy")].set(50.0);
        sdk::Node ball2 = s.world.make("sphere", "ball2");
        ball2[String("radius")].set(8.0);
        s.at(ball2, 35, 10, 85)[String("material")].set(e2);
        Tiki& tiki = s.make("ptmis", 1);
        s.uniformSky(0.0f);
        TraceRig rig(s, tiki);
        const Vector<EmitterRecord>& lights = s.world.render.lights.sampled;
        ASSERT_EQ(lights.size, 2u);
        // The tile of every parent: emitter 1 masked out, or every emitter.
        LightTile tile;
        if (masked) tile.activeDirect = tile.activeIndirect = 0b01;
        double worst = 0.0;
        uint32_t checked = 0, maskedHits = 0;
        for (uint32_t n = 0; n < 6000; ++n) {
            SampleScope sc(tiki, rig.t, wavelengthRecord(rig.table.samples, n));
            if (!rig.trace(sc, n)) continue;
            const SubPath& tree = rig.t.cameraPath;
            for (uint32_t k = 2; k < tree.vertexCount; ++k) {
                const PathVertex& hit = tree.vertices[k];
                const RayRecord& r = hit.ray.reference();
                PathVertex* q = r.parent;
                if (hit.kind != PathVertex::kEmitter || !hit.instance || !q
                    || q->kind == PathVertex::kCameraRoot || &r != &hit.ray)
                    continue;
                q->tile = &tile;
                PathVertex e = hit;
                const double3 w = hit.position - q->position;
                const double dist = std::sqrt(dot(w, w));
                e.position = q->position + r.direction * dist;
                e.distance = dist;
                e.inverseDistanceSquared = 1.0 / (dist * dist);
                e.shadingNormal = e.geometricNormal;
                e.pdfProduct = q->pdfProduct;
                e.pdfProduct *= std::fabs(dot(widened(e.geometricNormal), r.direction))
                    * e.inverseDistanceSquared * r.pdfForward;
                const float wh = weightEmitterHit(sc.weights, e);
                const bool firstHit = firstHitOf(*q);
                const double pdf = sc.weights.directLightPdf(*q, e, false, firstHit);
                if (masked && e.instance == lights[1].instance) {
                    EXPECT_EQ(pdf, 0.0);
                    EXPECT_EQ(wh, 1.0f);
                    ++maskedHits;
                    continue;
                }
                float wd = 0.0f;
                if (!directLightWeight(sc.weights, *q, e, pdf, wd)) continue;
                const double sum = double(wh) + double(wd);
                worst = std::max(worst, std::fabs(sum - 1.0));
                EXPECT_NEAR(sum, 1.0, 1e-6) << "depth " << e.depth;
                ++checked;
                rig.expectChoiceDensity(sc.weights, *q, firstHit);
            }
        }
        EXPECT_GT(checked, 20u);
        if (masked) {
            EXPECT_GT(maskedHits, 0u);
        }
        std::printf("consistent paths: %u checked, largest |sum - 1| %.3g\n", checked, worst);
    }
}

namespace {

// Moves v along its ray to where the ray meets the plane of v's face (the traced hit lies off the
// ray by the offset of its origin, and a point kept at its distance from the parent would drift off
// the surface along the path) and chains its pdf product from the parent's; `at` replaces the
// position when given, the ray then aimed at it.
void snapOntoRay(PathVertex& v, const double3* at = nullptr)
{
    RayRecord& r = v.ray;
    const PathVertex& p = *r.parent;
    const double3 w = (at ? *at : v.position) - p.position;
    double dist = std::sqrt(dot(w, w));
    if (at) {
        r.direction = w / dist;
        // A point shape sends its intensity along every direction: no cosine.
        const bool point = p.instance && p.instance->intersector && p.instance->intersector->isPointShape();
        r.originCosine = point ? 1.0 : std::fabs(dot(widened(p.shadingNormal), r.direction));
    } else {
        const double3 n = widened(v.geometricNormal);
        const double c = dot(r.direction, n);
        if (std::fabs(c) > 1e-3) dist = dot(w, n) / c;
    }
    v.position = p.position + r.direction * dist;
    v.distance = dist;
    v.inverseDistanceSquared = 1.0 / (dist * dist);
    v.pdfProduct = p.pdfProduct;
    v.pdfProduct
        *= std::fabs(dot(widened(v.shadingNormal), r.direction)) * v.inverseDistanceSquared * r.pdfForward;
}

// A camera path x0 (lens) .. xk (a point of an emitter) and the light path y0 = xk .. y(k-1) = x1
// that the light tree makes of the same points, every vertex on the exact points. A singular root
// y0 (a point light, or a point of the disk across the scene's bounding sphere where a directional
// emitter's light paths start) is no camera vertex: the camera path ends at x(k-1).
struct FullPath {
    std::vector<PathVertex*> camera; // x0 .. xk, or x0 .. x(k-1), in the thread's camera tree
    std::vector<PathVertex*> light;  // y0 .. y(k-1), in the thread's light tree
    bool singular = false;
    bool distant = false;           // a directional root
    double3 traced {0.0, 0.0, 0.0}; // where the light tree's first ray hit, before y1 was snapped

    size_t edges() const { return light.size(); } // k
    size_t vertices() const { return light.size() + 1; }
    // Whether the path scatters through a mirror at x(i), 0 < i < k: no strategy connects there.
    // The camera path's lobe there, or at the last camera vertex of a singular path the light path's.
    bool specular(size_t i) const
    {
        if (i + 1 < camera.size()) return isSpecularLobe(camera[i + 1]->ray.lobeRoughness);
        const size_t j = edges() - i + 1; // the light vertex after the one on x(i)
        return j < light.size() && isSpecularLobe(light[j]->ray.lobeRoughness);
    }
};

// The thread's light tree emptied, with its root vertex (no children) and the root's shading
// record (null when none is left).
PathVertex& newLightRoot(SampleScope& sc, ShadingRecord*& rec)
{
    SubPath& tree = sc.thread.lightPath;
    tree.vertexCount = 0;
    tree.shadingUsed = 0;
    tree.listCount = 0;
    tree.lists[0].reset();
    PathVertex& root = tree.vertices[0];
    root.childCount = 0;
    for (uint32_t& c : root.children) c = 0xFFFFFFFFu;
    tree.vertexCount = 1;
    rec = tree.takeShadingRecord(0);
    return root;
}

// The light root at the emitter point of vertex e (a camera vertex, or a point light's position),
// emitting toward `toward`.
PathVertex* lightRootAt(SampleScope& sc, const PathVertex& e, double3 toward)
{
    const EmitterRecord* record = sc.weights.emitterRecordOf(e.instance);
    if (!record) return nullptr;
    ShadingRecord* rec = nullptr;
    PathVertex& root = newLightRoot(sc, rec);
    EmitterSample sample;
    sample.position = e.position;
    sample.normal = e.geometricNormal;
    sample.element = e.primitiveIndex;
    sample.pdf = sc.weights.emitterStartPdf(e);
    if (!rec
        || !setupLightRoot(root, sc.nextRay, sample, *e.instance, *rec, *sc.wavelengths, {0.5, 0.5}, 1.0f))
        return nullptr;
    // The emitted ray aimed at the point, with the emission density of that direction.
    const Emitter& em = static_cast<const Emitter&>(*e.instance->material);
    Frame f;
    f.setFromNormal(e.geometricNormal);
    RayRecord& r = sc.nextRay;
    r.direction = unitOf(toward - e.position);
    r.originCosine = e.instance->intersector->isPointShape()
        ? 1.0
        : std::fabs(dot(widened(e.geometricNormal), r.direction));
    r.pdfForward = em.emissionPdf(inFrame(f, r.direction))
        * sc.weights.guideDensity(record, e.position, e.geometricNormal, r.direction);
    return &root;
}

// Whether light vertex v, traced toward camera vertex c, hit c's face: the same normals (a light
// vertex takes the normals of its traced hit, which near an edge of a mesh can lie on another face),
// and the side the light reaches it from: the camera path's own, or the other one where the camera
// path passes through the surface (`through`; the geometric normal faces the arriving ray).
// Normals of one face read by two hits agree to a few steps of single precision, not exactly: the
// ray tracer works a hit's normal out per ray, and its kernels (which follow the processor's vector
// width) round it differently.
constexpr double kSameNormal = 1e-6;
bool onTheSameFace(const PathVertex& v, const PathVertex& c, bool through)
{
    const double side = through ? -1.0 : 1.0;
    return v.instance == c.instance && v.kind == PathVertex::kSurface
        && side * dot(widened(v.geometricNormal), widened(c.geometricNormal)) > 1.0 - kSameNormal
        && dot(widened(v.shadingNormal), widened(c.shadingNormal)) > 1.0 - kSameNormal
        && bool((v.flags ^ c.flags) & PathVertex::kFrontSide) == through;
}

// Whether the camera path passes through the surface of v on its way to the next vertex w (the
// geometric normal faces the arriving ray).
bool leavesThrough(const PathVertex& v, const PathVertex& w)
{
    return dot(w.ray.direction, widened(v.geometricNormal)) < 0.0;
}

// Extends light vertex y toward camera vertex c the way the light tree samples it, with the lobe
// evaluated toward c; the new vertex on c's point, or null. `at` is the camera vertex on y's point
// (none at a root); `passes` whether the camera path passes through the surface there, `through`
// whether it leaves c through its surface; `traced` takes where a root's ray hit, before the vertex
// is moved onto c's point.
PathVertex* extendLightToward(SampleScope& sc, PathVertex& y, const PathVertex* at, const PathVertex& c,
    bool passes, bool through, double3* traced)
{
    if (y.kind == PathVertex::kEmitter) {
        PathVertex* v = traceLightSegment(sc.paths, sc.thread.lightPath, y, sc.thread.sampler, sc.nextRay);
        if (!v || !onTheSameFace(*v, c, through)) return nullptr;
        *traced = v->position;
        // A distant root's ray runs along the axis through c's point; its density keeps the
        // solver's (no 1 / d^2).
        if (isDistantStart(y))
            v->position = c.position;
        else
            snapOntoRay(*v, &c.position);
        return v;
    }
    // The lobe's roughness measure as the light tree's sampling gives it: diffuse, or a delta lobe,
    // which alone reaches c. Of two delta lobes in one direction (a coat over a mirror) the path is
    // the one the camera path took: the two trees pick one each, and a path through the other is
    // another path. The numbers the camera path drew at y's point pick it again, as the two
    // directions of a mirror pair have one cosine and so the same lobe shares. The two sides of a
    // transmission see a stack differently (the interior of a body no coats), and only the body's
    // lobe passes through: where the camera path passes, other numbers are drawn until one takes the
    // light path through, a delta lobe toward c, a rough one to c's side (no density of the vertex
    // depends on the numbers).
    if (!at) return nullptr;
    const double3 toward = unitOf(c.position - y.position);
    LobeList sampled;
    for (int k = 0;; ++k) {
        sampled.u = {k == 0 ? at->lightRandoms[1] : (k - 0.5) / 32.0, at->lightRandoms[2]};
        sampled.random = &sc.thread.sampler;
        sampled.lightPath = true;
        sampleLightSurfaceLobes(y, sampled);
        const LobeEntry& e = sampled.entries[0];
        const double3 n = widened(y.geometricNormal);
        const bool crosses = isSpecularLobe(e.smoothness) ? dot(e.direction, toward) > 1.0 - 1e-6
                                                          : dot(e.direction, n) * dot(toward, n) > 0.0;
        if (sampled.count == 1 && (!passes || crosses)) break;
        if (!passes || k == 32) return nullptr;
    }
    LobeEntry l;
    if (isSpecularLobe(sampled.entries[0].smoothness)) {
        l = sampled.entries[0];
    } else {
        Connection conn;
        if (!setupVertexConnection(conn, c, y)) return nullptr;
        evaluateVertexConnectionLobes(conn);
        if (conn.toLobes.count == 0 || !(conn.toLobes.entries[0].pdf >= 1e-6)) return nullptr;
        const ConnectionLobe& e = conn.toLobes.entries[0];
        static_cast<LobeValue&>(l) = e;
        l.direction = -conn.unitDirection;
        l.smoothness = sampled.entries[0].smoothness;
        l.frame = e.record;
    }
    float maxW = l.weight[0];
    for (float w : l.weight) maxW = std::max(maxW, w);
    const float J = Tiki::lightSurvival(y.depth, combineRoughness(y.lobeRoughness, l.smoothness), maxW);
    RayRecord next;
    makeRayRecord(
        next, y, 0.0, nullptr, l, nullptr, std::fabs(dot(widened(y.shadingNormal), l.direction)), J);
    PathVertex* v = traceLightSegment(sc.paths, sc.thread.lightPath, y, sc.thread.sampler, next);
    // A camera point snapped to the far side of its surface (by the offset of a ray's origin) is
    // reached from that side by the light path: the two paths are not the same.
    if (!v || !onTheSameFace(*v, c, through)) return nullptr;
    snapOntoRay(*v, &c.position);
    return v;
}

// The camera path x0 .. v (without pass-throughs) into out, snapped; false for another chain.
bool cameraPathTo(PathVertex& v, FullPath& out)
{
    out.camera.clear();
    out.light.clear();
    for (PathVertex* x = &v; x; x = x->ray.parent) {
        if (x->ray.chainStart) return false;
        out.camera.insert(out.camera.begin(), x);
    }
    if (out.camera.size() < 2 || out.camera[0]->kind != PathVertex::kCameraRoot) return false;
    for (size_t i = 1; i < out.camera.size(); ++i) snapOntoRay(*out.camera[i]);
    return true;
}

// The light path from root y over the camera path's points x(k-1) .. x1; false when a light vertex
// cannot be made on one of them.
bool lightPathFrom(SampleScope& sc, PathVertex* y, FullPath& out)
{
    if (!y) return false;
    const size_t k = out.camera.size() - (out.singular ? 0 : 1);
    out.light.push_back(y);
    for (size_t j = 1; j < k; ++j) {
        const PathVertex* at = j == 1 ? nullptr : out.camera[k - j + 1];
        const PathVertex& c = *out.camera[k - j];
        const bool passes = at && k - j + 2 < out.camera.size() && leavesThrough(*at, *out.camera[k - j + 2]);
        const bool through = k - j + 1 < out.camera.size() && leavesThrough(c, *out.camera[k - j + 1]);
        y = extendLightToward(sc, *y, at, c, passes, through, &out.traced);
        if (!y) return false;
        out.light.push_back(y);
    }
    return true;
}

// The full path of camera vertex e (an emitter hit without pass-throughs), snapped; false when a
// light vertex cannot be made on one of its points.
bool buildFullPath(SampleScope& sc, PathVertex& e, FullPath& out)
{
    out.singular = out.distant = false;
    if (!cameraPathTo(e, out) || out.camera.size() < 3) return false;
    return lightPathFrom(sc, lightRootAt(sc, e, out.camera[out.camera.size() - 2]->position), out);
}

// The full path of camera vertex x (a surface vertex) lit by point light `lamp`: the light path
// starts at the light toward x(k-1).
bool buildPointPath(SampleScope& sc, PathVertex& x, const EmitterRecord& lamp, FullPath& out)
{
    out.singular = true;
    out.distant = false;
    if (!cameraPathTo(x, out)) return false;
    PathVertex e;
    e.instance = lamp.instance;
    e.primitiveIndex = 0;
    e.position = instancePositionDouble(*lamp.instance);
    e.geometricNormal = e.shadingNormal = {0.0f, 0.0f, 1.0f};
    return lightPathFrom(sc, lightRootAt(sc, e, out.camera.back()->position), out);
}

// The full path of camera vertex x (a surface vertex) lit by distant emitter `sun`: the light path
// starts where the light tree would start the one that reaches x, at x's projection along the axis
// onto the disk across the scene's bounding sphere, with the density the light tree gives it (the
// pick, the disk's, the guide's at the point).
bool buildDistantPath(SampleScope& sc, PathVertex& x, const EmitterRecord& sun, FullPath& out)
{
    out.singular = out.distant = true;
    if (!cameraPathTo(x, out)) return false;
    const Tiki& tiki = sc.solver;
    const double R = tiki.renderScene->lights.sphereRadius;
    const float3 axis = planeNormalDouble(*sun.instance);
    const double3 a = widened(axis);
    const double3 plane = tiki.sceneCentre() - a * R;
    ShadingRecord* rec = nullptr;
    PathVertex& root = newLightRoot(sc, rec);
    EmitterSample sample;
    sample.position = x.position - a * dot(x.position - plane, a);
    sample.normal = axis;
    sample.element = 0;
    sample.pdf = tiki.distantStartPdf() / double(tiki.renderScene->lights.sampled.size);
    const float selection = float(sc.weights.guideDensity(&sun, sample.position, axis, a));
    float irradiance[8];
    if (!rec || !distantIrradiance(irradiance, static_cast<const Emitter&>(*sun.material), sc.wavelengths)
        || !setupDistantLightRoot(
            root, sc.nextRay, sample, *sun.instance, *rec, *sc.wavelengths, irradiance, selection))
        return false;
    return lightPathFrom(sc, &root, out);
}

// The weights (lobe 0) of every strategy "bpt" has for the full path: the emitter hit, direct
// lighting at x(k-1), each camera vertex connected to a light vertex, and light vertex y(k-1)
// connected to the lens, as the weights of mode w.mode give them. A singular root has no hit (no
// camera path hits it); direct lighting stands a distant one on its line through x(k-1) beyond the
// scene, as the solver does.
struct StrategyWeights {
    double hit = 0.0, direct = 0.0, lens = 0.0;
    std::vector<double> connections;
    double sum() const
    {
        double s = hit + direct + lens;
        for (double c : connections) s += c;
        return s;
    }
};

bool strategyWeights(const WeightScope& w, const Camera& camera, const FullPath& p, StrategyWeights& out)
{
    const size_t k = p.edges();
    out = StrategyWeights();
    const PathVertex& q = *p.camera[k - 1];
    PathVertex e;
    if (p.singular) {
        const PathVertex& y = *p.light[0];
        e.instance = y.instance;
        e.primitiveIndex = 0;
        if (p.distant) {
            e.position = w.solver->distantLightPoint(q.position, y.shadingNormal);
            e.geometricNormal = y.shadingNormal;
        } else {
            // A point light's sample faces the receiver.
            e.position = y.position;
            const double3 n = unitOf(q.position - y.position);
            e.geometricNormal = {float(n.x), float(n.y), float(n.z)};
        }
        e.shadingNormal = e.geometricNormal;
    } else {
        e = *p.camera[k];
        out.hit = weightEmitterHit(w, e);
    }
    // Direct lighting cannot make the path through a mirror at x(k-1) or toward an emitter its
    // choice leaves out (density 0).
    float d = 0.0f;
    const double pdf = w.directLightPdf(q, e, false, firstHitOf(q));
    if (!p.specular(k - 1) && pdf > 0.0 && !directLightWeight(w, q, e, pdf, d)) return false;
    out.direct = d;
    for (size_t i = 1; i + 2 <= k; ++i) {
        const PathVertex& c = *p.camera[i];
        const PathVertex& l = *p.light[k - 1 - i];
        if (p.specular(i) || p.specular(i + 1)) {
            out.connections.push_back(0.0); // cannot make the path
            continue;
        }
        Connection conn;
        if (!setupVertexConnection(conn, c, l)) return false;
        evaluateVertexConnectionLobes(conn);
        if (conn.fromLobes.count == 0 || conn.toLobes.count == 0) return false;
        out.connections.push_back(weightConnection(w, c, l, conn, 0, 0, nullptr, nullptr));
    }
    const PathVertex& l = *p.light[k - 1];
    if (p.specular(1)) return true;
    Connection cc;
    if (!setupCameraConnection(cc, camera, l, p.camera[0]->position)) return false;
    evaluateCameraConnectionLobes(cc);
    if (cc.toLobes.count == 0) return false;
    CameraConnectionSample cs;
    cs.lens = p.camera[0]->position;
    cs.cosVertex = cc.cosTo;
    cs.inverseDistanceSquared = cc.inverseDistanceSquared;
    cs.directionPdf = camera.directionPdf(cs.lens, cc.unitDirection);
    cs.lobes = &cc.toLobes;
    out.lens = weightCameraConnection(w, l, cs, 0);
    return true;
}

// The density of each strategy of the full path from the samplers' own vertices: the camera
// vertices' and the light vertices' pdf products, direct lighting's choice density at x(k-1) (of a
// distant root, of its start point, which lies on the light's line through x(k-1)); 0 for a strategy
// that connects at a mirror vertex, that cannot reach a singular root, or that w.mode leaves out
// (direct lighting alone keeps the hits that direct lighting cannot make).
// The weights: each density squared over the sum of the squares, or with "disableMis" 1 over the
// number of strategies of density above 0; all 0 when no strategy of the mode makes the path.
StrategyWeights referenceWeights(const WeightScope& w, const FullPath& p)
{
    const size_t k = p.edges();
    const uint32_t m = w.mode;
    const bool bpt = m == Tiki::kBpt;
    const PathVertex& q = *p.camera[k - 1];
    // With direct lighting alone, a hit is a path's only estimate where direct lighting takes no
    // sample: after a mirror bounce or at a medium vertex.
    const bool unlit = p.specular(k - 1) || q.kind == PathVertex::kMedium;
    const bool hits = m == Tiki::kPpt || m == Tiki::kPtmis || bpt || (m == Tiki::kPtdl && unlit),
               lights = m == Tiki::kPtdl || m == Tiki::kPtmis || bpt;
    const double hit = p.singular || !hits ? 0.0 : p.camera[k]->pdfProduct.toDouble();
    const double direct = p.specular(k - 1) || !lights ? 0.0
                                                       : q.pdfProduct.toDouble()
            * w.directLightPdf(q, p.singular ? *p.light[0] : *p.camera[k], false, firstHitOf(q));
    std::vector<double> connections;
    for (size_t i = 1; i + 2 <= k; ++i)
        connections.push_back(p.specular(i) || p.specular(i + 1) || !bpt
                ? 0.0
                : p.camera[i]->pdfProduct.toDouble() * p.light[k - 1 - i]->pdfProduct.toDouble());
    const double lens = p.specular(1) || !(bpt || m == Tiki::kLt)
        ? 0.0
        : p.camera[0]->pdfProduct.toDouble() * p.light[k - 1]->pdfProduct.toDouble();
    const auto term = [&](double d) { return w.disableMis ? (d > 0.0 ? 1.0 : 0.0) : d * d; };
    double sum = term(hit) + term(direct) + term(lens);
    for (double c : connections) sum += term(c);
    StrategyWeights out;
    if (!(sum > 0.0)) {
        out.connections.assign(connections.size(), 0.0);
        return out;
    }
    out.hit = term(hit) / sum;
    out.direct = term(direct) / sum;
    out.lens = term(lens) / sum;
    for (double c : connections) out.connections.push_back(term(c) / sum);
    return out;
}

std::string describe(const StrategyWeights& s)
{
    std::string out = "hit " + std::to_string(s.hit) + " direct " + std::to_string(s.direct) + " lens "
        + std::to_string(s.lens) + " connections";
    for (double c : s.connections) out += " " + std::to_string(c);
    return out;
}

} // namespace
namespace {

enum class Walls { Lambert, Mirror, CoatedMirror };
enum class Light { Ball, Point, Sun, GuidedSun };
constexpr bool kUniform = true; // "disableMis"
// About (1e3, 2e3, -3e3) and (1e4, 2e4, -3e4) times the scenes' bounding radius.
const double3 kAway {4e5, 8e5, -1.2e6}, kFar {4e6, 8e6, -1.2e7};

struct PathRow {
    const char* name;
    double albedo; // 0: the measurement's box (coloured walls, an emitting quad facing down)
    bool masked = false;
    Walls walls = Walls::Lambert;
    Light light = Light::Ball;
    bool disableMis = false;
    double3 shift {0.0, 0.0, 0.0}; // the whole world's translation
};

// Paths of 3 to 7 vertices in the row's scene, each rebuilt from the points of a traced camera path
// as the light tree makes it, weighed in every mode against the densities read off the samplers'
// own vertices.
void weighPaths(const PathRow& row)
{
    SCOPED_TRACE(row.name);
    LegacyScene s(32, 32, 1);
    const bool sun = row.light == Light::Sun || row.light == Light::GuidedSun;
    const bool singular = sun || row.light == Light::Point;
    if (sun) {
        // The back wall and a floor before it, lit from above and behind the camera.
        const sdk::Node walls = wallAt(s.world, "back", 100.0, 400.0, row.albedo);
        sdk::Node floor = s.world.make("disk", "floor");
        floor[String("radius")].set(400.0);
        sdk::Node x = s.world.place(floor);
        x[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -40, 100, 1}});
        x[String("material")].set(walls);
        sdk::Node light = s.world.make("directionalLight", "sun");
        light[String("intensity")].set(1000.0);
        light[String("size")].set(20.0);
        // Scaled up and tilted 45 degrees about x.
        const double k = 100.0, c = k * std::sqrt(0.5);
        s.world.place(light)[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{k, 0, 0, 0, 0, c, c, 0, 0, -c, c, 0, 0, 0, 0, 1}});
    } else if (row.albedo > 0.0) {
        if (row.light == Light::Point) {
            wallAt(s.world, "floor", 100.0, 400.0, row.albedo);
            s.at(s.world.make("pointLight", "lamp"), 0, 0, 75);
        } else {
            s.litDisk(15.0, 75, row.albedo);
        }
        sdk::Node walls = s.lambert("roomMaterial", row.albedo, row.albedo, row.albedo);
        if (row.walls != Walls::Lambert) {
            walls = s.world.make("conductor", "mirror");
            walls[String("roughness")].set(0.0);
            sdk::Node coat = s.world.make("layer", "mirrorCoat");
            if (row.walls == Walls::Mirror) {
                coat[String("surfaceOpacity")].set(0.0); // no coating: one lobe
            } else {
                coat[String("roughness")].set(0.0);
                coat[String("ior")].set(3.0); // a coat reflecting about a quarter
            }
            walls[String("layer")].set(coat);
        }
        placeAt(s.world, s.world.mesh("room"), {-200, -200, -150}, {400, 400, 400}, walls);
    } else {
        std::string error;
        ASSERT_TRUE(
            peer::addDidodBox(peer::boxScene(32, 32, peer::Emitter::Shape::Mesh), s.world.s, "box", error))
            << error;
    }
    if (row.masked) sphereAt(s.world, "ball2", {35, 10, 85}, 8.0, glowMaterial(s.world, "glow2", 50.0));
    s.shift(row.shift);
    Tiki& tiki = s.make("bpt", 1);
    if (row.disableMis) s.set("disableMis", "true");
    s.uniformSky(0.0f);
    TraceRig rig(s, tiki);
    const Vector<EmitterRecord>& lights = s.world.render.lights.sampled;
    LightTile tile;
    if (row.masked) {
        ASSERT_EQ(lights.size, 2u);
        tile.activeDirect = tile.activeIndirect = 0b01;
    }
    if (singular) {
        ASSERT_EQ(lights.size, 1u);
        ASSERT_EQ(bool(lights[0].directional), sun);
        ASSERT_TRUE(sun || lights[0].instance->intersector->isPointShape());
    }
    if (row.light == Light::GuidedSun) {
        // A learnt guide, brighter on one half of the emission square.
        ASSERT_EQ(rig.t.guide.cells.size, 1u);
        for (uint32_t r = 0; r < EmitterGuide::kSide; ++r)
            for (uint32_t c = 0; c < EmitterGuide::kSide; ++c)
                rig.t.guide.cells[0][r * EmitterGuide::kSide + c]
                    = {r < EmitterGuide::kSide / 2 ? 16.0f : 64.0f, 16.0f};
        tiki.guiding.rebuildEmitterGuides(1);
        ASSERT_TRUE(tiki.guiding.emitterGuides[0].ready);
    }
    uint32_t checked[8] = {}, maskedHits = 0, mirrorPairs = 0, guided = 0, lobePicks[2] = {}, made[5] = {};
    double worst = 0.0, worstMode = 0.0;
    for (uint32_t n = 0; n < 40000; ++n) {
        SampleScope sc(tiki, rig.t, wavelengthRecord(rig.table.samples, n));
        if (!rig.trace(sc, n)) continue;
        SubPath& tree = rig.t.cameraPath;
        for (uint32_t i = 1; i < tree.vertexCount; ++i) {
            PathVertex& end = tree.vertices[i];
            FullPath p;
            if (singular) {
                // No camera path reaches the light; every surface vertex of the tree ends a
                // camera path the light lights.
                EXPECT_NE(end.instance, lights[0].instance);
                if (end.kind != PathVertex::kSurface || !end.material || end.material->isEmitter()
                    || end.depth > 6)
                    continue;
                if (!(sun ? buildDistantPath(sc, end, lights[0], p) : buildPointPath(sc, end, lights[0], p)))
                    continue;
                // Direct lighting at x(k-1) picks the light path's start with the choice's
                // probability (the one emitter), and so it does at the point where the light
                // path's first ray hit (before y1 was moved onto x(k-1)'s point).
                const PathVertex& q = *p.camera.back();
                EXPECT_EQ(sc.weights.directLightPdf(q, *p.light[0], false, firstHitOf(q)), 1.0);
                PathVertex y1 = *p.light[1];
                y1.position = p.traced;
                EXPECT_EQ(sc.weights.directLightPdf(y1, *p.light[0], false, false), 1.0)
                    << "a first hit " << length(p.traced - q.position) << " from x(k-1)";
                if (sun) {
                    const double g = sc.weights.guideDensity(&lights[0], p.light[0]->position,
                        p.light[0]->shadingNormal, p.light[1]->ray.direction);
                    if (row.light == Light::Sun) {
                        EXPECT_EQ(g, 1.0);
                    }
                    guided += std::fabs(g - 1.0) > 0.1;
                }
            } else {
                if (i < 2 || end.kind != PathVertex::kEmitter || !end.instance || end.depth > 7) continue;
                if (!buildFullPath(sc, end, p)) continue;
            }
            if (row.masked) {
                for (size_t k = 1; k + 1 < p.camera.size(); ++k) p.camera[k]->tile = &tile;
                if (p.light.size() > 1) p.light[1]->tile = &tile;
            }
            StrategyWeights sw;
            if (!strategyWeights(sc.weights, *tiki.camera, p, sw)) continue;
            const bool maskedHit = row.masked && end.instance == lights[1].instance;
            if (maskedHit) {
                EXPECT_EQ(sw.direct, 0.0);
                ++maskedHits;
            }
            const double sum = sw.sum();
            worst = std::max(worst, std::fabs(sum - 1.0));
            const StrategyWeights want = referenceWeights(sc.weights, p);
            EXPECT_NEAR(sum, 1.0, 1e-6)
                << "vertices " << p.vertices() << ": " << describe(sw) << "; want " << describe(want);
            EXPECT_NEAR(sw.hit, want.hit, 1e-6) << p.vertices() << " vertices";
            EXPECT_NEAR(sw.direct, want.direct, 1e-6) << p.vertices() << " vertices";
            EXPECT_NEAR(sw.lens, want.lens, 1e-6) << p.vertices() << " vertices";
            for (size_t c = 0; c < sw.connections.size(); ++c)
                EXPECT_NEAR(sw.connections[c], want.connections[c], 1e-6)
                    << p.vertices() << " vertices, connection at x" << c + 1;
            ++checked[p.vertices()];
            for (size_t v = 1; v + 2 <= p.edges(); ++v) mirrorPairs += p.specular(v) && p.specular(v + 1);
            // Which lobe the camera path took at each coated mirror: the coat's weight is 1 (its
            // reflectance over its share), the mirror's below 1 less the coat's reflectance.
            for (size_t v = 1; v < p.edges() && row.walls == Walls::CoatedMirror; ++v) {
                const RayRecord& r = p.camera[v + 1]->ray;
                if (!p.specular(v)) continue;
                const float w = *std::max_element(r.weight, r.weight + 8) * float(r.pdfForward);
                ++(w > 0.99f ? lobePicks[0] : lobePicks[1]);
            }
            if (row.disableMis && row.light == Light::Ball && row.walls == Walls::Lambert && !maskedHit) {
                // Every strategy makes a rough path: each weighs 1 over the path's vertex count (a
                // hit at depth d, 1 / d).
                const double one = 1.0 / double(p.vertices());
                EXPECT_NEAR(sw.hit, 1.0 / end.depth, 1e-6);
                EXPECT_NEAR(sw.direct, one, 1e-6);
                EXPECT_NEAR(sw.lens, one, 1e-6);
                for (double c : sw.connections) EXPECT_NEAR(c, one, 1e-6);
            }
            // The strategies of the other modes on the same path: 1 in all when one of them can
            // make it, else nothing.
            for (const uint32_t mode : {Tiki::kPpt, Tiki::kPtdl, Tiki::kPtmis, Tiki::kLt}) {
                WeightScope m = sc.weights;
                m.mode = mode;
                StrategyWeights mw;
                ASSERT_TRUE(strategyWeights(m, *tiki.camera, p, mw));
                const StrategyWeights mwant = referenceWeights(m, p);
                const std::string what = "mode " + std::to_string(mode) + ", vertices "
                    + std::to_string(p.vertices()) + ": " + describe(mw) + "; want " + describe(mwant);
                EXPECT_NEAR(mw.sum(), mwant.sum(), 1e-6) << what;
                EXPECT_NEAR(mw.hit, mwant.hit, 1e-6) << what;
                EXPECT_NEAR(mw.direct, mwant.direct, 1e-6) << what;
                EXPECT_NEAR(mw.lens, mwant.lens, 1e-6) << what;
                for (double c : mw.connections) EXPECT_EQ(c, 0.0) << what;
                if (mwant.sum() > 0.5) {
                    worstMode = std::max(worstMode, std::fabs(mw.sum() - 1.0));
                    ++made[mode];
                }
            }
            if (!singular) break;
        }
    }
    // Far from the origin a light path's rays beyond its first leave surfaces 256 float steps
    // off (the self-intersection offset, about 256 at 1.2e7) and rarely meet the camera path's
    // points: there the short paths are checked.
    const int longest = row.shift.x == kFar.x ? 3 : 7;
    for (int v = 3; v <= longest; ++v) EXPECT_GT(checked[v], v < 7 ? 10u : 0u) << v << " vertices";
    if (row.masked) {
        EXPECT_GT(maskedHits, 10u);
    }
    if (row.walls != Walls::Lambert) {
        EXPECT_GT(mirrorPairs, 10u);
    }
    if (row.walls == Walls::CoatedMirror) {
        EXPECT_GT(lobePicks[0], 10u);
        EXPECT_GT(lobePicks[1], 10u);
    }
    if (row.light == Light::GuidedSun) {
        EXPECT_GT(guided, 100u);
    }
    EXPECT_GT(made[Tiki::kPtdl], 10u);
    EXPECT_GT(made[Tiki::kLt], 10u);
    if (!singular) {
        EXPECT_GT(made[Tiki::kPpt], 10u);
    }
    std::printf("%s: %u/%u/%u/%u/%u paths of 3 to 7 vertices (%u mirror pairs, %u/%u coat/mirror picks, "
                "%u guided), largest |sum - 1| %.3g in bpt, %.3g in the other modes\n",
        row.name, checked[3], checked[4], checked[5], checked[6], checked[7], mirrorPairs, lobePicks[0],
        lobePicks[1], guided, worst, worstMode);
}

} // namespace

// Paths of 3 to 7 vertices, each rebuilt from the points of a traced camera path as the light tree
// makes it: the weights of every strategy "bpt" combines for the path sum to 1, and each is its
// density squared over the sum of the squares, the densities read off the samplers' own vertices.
// In a diffuse room lit by an emitting ball the room's albedo sets the survival of the deeper steps
// (1 up to camera depth 3 and light depth 2, the albedo beyond). With a second emitter masked out
// of the tile of every vertex (the camera vertices' and the light vertices' next to the light root,
// which take the tile a camera vertex there takes), direct lighting cannot pick it: its density
// removes only its own term from the sums, on either side of the path. With mirror walls (one delta
// lobe), the strategies that connect at a mirror vertex cannot make the path and are left out;
// paths bouncing off two mirrors in a row are where a light path's roulette is sure (the path's
// roughness, which leaves out the emitted lobe, is smooth) and only the light-side densities that
// leave it out too agree. A clear coat over the mirrors gives two delta lobes in one direction, of
// which either tree picks one; their weights differ, and so do the survivals of the two picks, so a
// path is the path of one lobe on both sides. An open corner lit by a directional light has its
// light paths start on the disk across the scene's bounding sphere, which no camera path hits; direct
// lighting stands the light on its line through the receiver beyond the scene, and picks a light
// path's start as well as that point. With a ready emission guide the light paths' first densities
// carry the guide's at their start and direct lighting's do not: the guide moves weight between
// them. A point light is a singular root too, which no camera path hits. The same paths are weighed
// in the other modes, whose strategies make a path whole or not at all.
TEST(LegacyWeights, EveryStrategyOfAPathSumsToOne)
{
    const PathRow rows[] = {{"albedo 0.5", 0.5}, {"albedo 0.9", 0.9}, {"box", 0.0},
        {"masked emitter", 0.5, true}, {"specular vertex", 0.5, false, Walls::Mirror},
        {"coated mirror", 0.5, false, Walls::CoatedMirror},
        {"point light", 0.5, false, Walls::Lambert, Light::Point},
        {"directional root", 0.5, false, Walls::Lambert, Light::Sun},
        {"ready guide", 0.5, false, Walls::Lambert, Light::GuidedSun}};
    for (const PathRow& row : rows) weighPaths(row);
}

// With "disableMis" each weight is 1 over the number of strategies of density above 0, in every
// mode: a rough path lit by an emitting ball has one strategy per vertex (a hit at depth d weighs
// 1 / d), a mirror vertex, a masked emitter and a light no camera path hits take theirs away.
TEST(LegacyWeights, UniformWeightsCountTheStrategiesThatMakeAPath)
{
    const PathRow rows[] = {{"albedo 0.5", 0.5, false, Walls::Lambert, Light::Ball, kUniform},
        {"masked emitter", 0.5, true, Walls::Lambert, Light::Ball, kUniform},
        {"specular vertex", 0.5, false, Walls::Mirror, Light::Ball, kUniform},
        {"point light", 0.5, false, Walls::Lambert, Light::Point, kUniform},
        {"point light, specular vertex", 0.5, false, Walls::Mirror, Light::Point, kUniform},
        {"directional root", 0.5, false, Walls::Lambert, Light::Sun, kUniform}};
    for (const PathRow& row : rows) weighPaths(row);
}

// A world moved about 1e3 and 3e4 times its bounding radius from the origin keeps its sums, and a
// light path's first ray, traced from its start as the light tree traces it, still meets direct
// lighting's line of the light (within the float precision of the points there).
TEST(LegacyWeights, PathsFarFromTheOriginKeepTheirSums)
{
    const PathRow rows[] = {{"point light away", 0.5, false, Walls::Lambert, Light::Point, false, kAway},
        {"far point light", 0.5, false, Walls::Lambert, Light::Point, false, kFar},
        {"directional root away", 0.5, false, Walls::Lambert, Light::Sun, false, kAway},
        {"far directional root", 0.5, false, Walls::Lambert, Light::Sun, false, kFar},
        {"uniform, far directional root", 0.5, false, Walls::Lambert, Light::Sun, kUniform, kFar}};
    for (const PathRow& row : rows) weighPaths(row);
}

// Paths of 3 to 7 vertices through a pane of glass (index 1.5) close behind the emitting ball, in a
// diffuse room, rebuilt as above: a light path crosses the pane the other way round, and from inside
// the glass sees no coat, so the stack's lobe shares and factors differ on the two sides of each
// transmission. The weights of every strategy still sum to 1, each its density squared over the sum
// of the squares, within 1e-6: each side's reverse values at a transmission or a reflection, which the
// other direction's roulette reads, are what the other side's sampling gives there (the rough lobe's
// compensated weights, its Fresnel values and its reflect-or-refract choice included; the rough lobe's
// single-precision weights agree with the far side's to a few units in the last place, which over a
// path's rough vertices keeps its weights within a few 1e-7). Bare glass (a coat of no opacity), glass
// under a smooth coat of index 1.5, and under a rough one (roughness 30%); rough glass (roughness
// 30%), bare and under a smooth coat. In place of the glass, a rough metal pane (roughness 30%, a
// coloured reflectance) in a room of the same metal, whose compensated reflections a light path's
// roulette reads on the camera path's vertices.
TEST(LegacyWeights, EveryStrategyOfAPathThroughCoatedGlassSumsToOne)
{
    const struct {
        const char* name;
        double roughness, opacity; // of the coat, in per cent
        double glassRoughness;     // in per cent
        bool metal = false;        // a rough conductor of roughness glassRoughness instead
    } rows[] = {{"bare glass", 0.0, 0.0, 0.0}, {"coated glass", 0.0, 100.0, 0.0},
        {"rough coat over glass", 30.0, 100.0, 0.0}, {"bare rough glass", 0.0, 0.0, 30.0},
        {"coated rough glass", 0.0, 100.0, 30.0}, {"rough metal", 0.0, 0.0, 30.0, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LegacyScene s(32, 32, 1);
        s.litDisk(6.0, 60.0, 0.5);
        sdk::Node room = s.lambert("roomMaterial", 0.5, 0.5, 0.5), pane;
        if (row.metal) {
            pane = room = s.world.make("conductor", "metal");
            pane[String("reflectance")].set(hv::math::Rgbad {0.95, 0.65, 0.35, 1.0});
            pane[String("roughness")].set(row.glassRoughness);
            sdk::Node coat = s.world.make("layer", "metalCoat");
            coat[String("surfaceOpacity")].set(0.0);
            pane[String("layer")].set(coat);
        } else {
            pane = coatedGlass(s.world, "glass", 1.5, row.roughness, row.opacity, row.glassRoughness);
        }
        placeAt(s.world, s.world.mesh("room"), {-200, -200, -150}, {400, 400, 400}, room);
        placeAt(s.world, s.world.mesh("pane"), {-15, -15, 68}, {30, 30, 4}, pane);
        Tiki& tiki = s.make("bpt", 1);
        s.uniformSky(0.0f);
        TraceRig rig(s, tiki);
        uint32_t checked[8] = {}, crossing[8] = {}, bad = 0;
        double worst = 0.0, worstOff = 0.0;
        std::string first;
        for (uint32_t n = 0; n < 40000; ++n) {
            SampleScope sc(tiki, rig.t, wavelengthRecord(rig.table.samples, n));
            if (!rig.trace(sc, n)) continue;
            // An emitter hit of the tree (past the lens's own view) ends a full path: one is checked a tree.
            for (uint32_t i = 2; i < rig.t.cameraPath.vertexCount; ++i) {
                PathVertex& end = rig.t.cameraPath.vertices[i];
                if (end.kind != PathVertex::kEmitter || !end.instance || end.depth > 7) continue;
                FullPath p;
                StrategyWeights sw;
                if (!buildFullPath(sc, end, p) || !strategyWeights(sc.weights, *tiki.camera, p, sw)) continue;
                const StrategyWeights want = referenceWeights(sc.weights, p);
                double off = std::fabs(sw.sum() - 1.0);
                worst = std::max(worst, off);
                off = std::max({off, std::fabs(sw.hit - want.hit), std::fabs(sw.direct - want.direct),
                    std::fabs(sw.lens - want.lens)});
                for (size_t c = 0; c < sw.connections.size(); ++c)
                    off = std::max(off, std::fabs(sw.connections[c] - want.connections[c]));
                worstOff = std::max(worstOff, off);
                if (off > 1e-6 && bad++ == 0)
                    first = std::to_string(p.vertices()) + " vertices: " + describe(sw) + "; want "
                        + describe(want);
                ++checked[p.vertices()];
                // The paths that pass through a surface (the pane's) on the way; every path off the
                // metal.
                bool through = row.metal;
                for (size_t v = 1; v + 1 < p.camera.size(); ++v)
                    through = through || leavesThrough(*p.camera[v], *p.camera[v + 1]);
                crossing[p.vertices()] += through;
                break;
            }
        }
        EXPECT_EQ(bad, 0u) << "first: " << first;
        for (int v = 5; v <= 6; ++v) EXPECT_GT(crossing[v], 10u) << v << " vertices";
        std::printf("%s: %u/%u/%u/%u/%u paths of 3 to 7 vertices (%u/%u/%u/%u through the glass or off the "
                    "metal), %u off, "
                    "largest |sum - 1| %.3g, largest departure from the reference %.3g\n",
            row.name, checked[3], checked[4], checked[5], checked[6], checked[7], crossing[4], crossing[5],
            crossing[6], crossing[7], bad, worst, worstOff);
    }
}

// With the direct-light tiles on, a light vertex next to the light root takes the tile of the screen
// point it projects to, the tile a camera vertex there takes (its masks decide the direct-light
// terms of the light-side weights); deeper light vertices and off-screen ones take none.
TEST(LegacyWeights, LightVerticesNextToTheRootTakeTheirScreenTile)
{
    LegacyScene s(32, 32, 1);
    s.litDisk(15.0, 75);
    Tiki& tiki = s.make("bpt", 1);
    s.uniformSky(0.0f);
    TraceRig rig(s, tiki);
    tiki.guiding.setup({32, 32}, s.world.render.lights.sampled, false, true, false, false);
    ASSERT_TRUE(tiki.guiding.hasTiles());
    const Camera& cam = *tiki.camera;
    uint32_t onScreen = 0, offScreen = 0, deeper = 0;
    for (uint32_t n = 0; n < 400; ++n) {
        SampleScope sc(tiki, rig.t, wavelengthRecord(rig.table.samples, n));
        rig.t.sampler.startPixel(n % 32, (n / 32) % 32, n);
        rig.t.sampler.startLightPath();
        double3 origin;
        if (!startLightTree(sc, origin)) continue;
        traceLightTree(sc, rig.t.lightPath.vertices[0], &origin);
        const SubPath& tree = rig.t.lightPath;
        for (uint32_t i = 1; i < tree.vertexCount; ++i) {
            const PathVertex& v = tree.vertices[i];
            if (v.kind != PathVertex::kSurface || !v.material) continue;
            const PathVertex* from = v.ray.reference().parent;
            if (!from || from->kind != PathVertex::kEmitter) {
                EXPECT_EQ(v.tile, nullptr);
                ++deeper;
                continue;
            }
            double distance = 0.0;
            float2 film {0.0f, 0.0f};
            LightTile* want = nullptr;
            if (cam.projectToPixel(distance, film, v.position) && film.x >= 0.0f && film.y >= 0.0f)
                want = tiki.guiding.tileAt(uint32_t(film.x), uint32_t(film.y));
            EXPECT_EQ(v.tile, want);
            ++(want ? onScreen : offScreen);
        }
    }
    EXPECT_GT(onScreen, 50u);
    EXPECT_GT(offScreen + deeper, 0u);
}

// A chain through a medium boundary, made by hand: surface X, the boundary B (a pass-through) and a
// medium vertex M made by the vertex creation. M's density takes the chain's geometry from X and
// the collision over its own stretch; the reverse step from M back to X passes through the medium
// (left out of the densities) and a grey medium scatters without a roulette. The mirror step from a
// surface W beyond a boundary back to a medium vertex equals the density with which a path from W
// would collide there.
TEST(LegacyWeights, ReverseStepsAcrossAMediumBoundaryMatchTheForwardDensities)
{
    const float sigmaT = 0.05f, sigmaS = 0.04f;
    float ext[8], sca[8];
    std::fill(ext, ext + 8, sigmaT);
    std::fill(sca, sca + 8, sigmaS);
    auto inFog = [&](RayRecord& r) {
        r.mediumExtinction = ext;
        r.mediumScattering = sca;
        r.chromatic = isChromatic(ext);
    };
    auto air = [&](RayRecord& r, PathVertex* parent, const RayRecord* chain, double pdf) {
        r = RayRecord();
        r.parent = parent;
        r.chainStart = const_cast<RayRecord*>(chain);
        r.direction = {0.0, 0.0, 1.0};
        r.originCosine = 1.0;
        r.pdfForward = pdf;
        r.lobeRoughness = chain ? -1.0f : 0.5f;
        std::fill(r.weight, r.weight + 8, 1.0f);
        std::fill(r.reverseWeight, r.reverseWeight + 8, 1.0f);
    };
    const Tiki tiki {sdk::Node()};
    const WeightScope w(tiki);
    SubPath tree;
    ASSERT_TRUE(tree.allocate());
    tree.resetToRoot();
    const double e5 = sigmaT * std::exp(-5.0 * double(sigmaT)); // a collision after 5 in the fog

    // X (depth 2) -> B at 10 -> M at 15.
    PathVertex X, B;
    X.kind = B.kind = PathVertex::kSurface;
    X.depth = B.depth = 2;
    X.position = {0, 0, 0};
    B.position = {0, 0, 10};
    std::fill(X.throughput, X.throughput + 8, 1.0f);
    std::fill(B.throughput, B.throughput + 8, 1.0f);
    air(B.ray, &X, nullptr, 0.3);
    RayRecord intoFog;
    air(intoFog, &B, &B.ray, 1.0);
    inFog(intoFog);
    const Ray ray {B.position, {0.0, 0.0, 1.0}};
    PathVertex* M = createMediumVertex(tree, B, ray, intoFog, nullptr, 5.0);
    ASSERT_NE(M, nullptr);
    EXPECT_NEAR(M->inverseDistanceSquared, 1.0 / 225.0, 1e-15);
    EXPECT_NEAR(M->pdfProduct.toDouble(), 0.3 / 225.0 * e5, 1e-5 * 0.3 / 225.0 * e5);
    float survival = 0.0f;
    const float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const double back = reverseStepPdf(w, nullptr, *M, ones, 3, 0.2, 0.0f, false, true, &survival);
    EXPECT_EQ(survival, 1.0f);
    EXPECT_NEAR(back, 0.2 / 225.0, 1e-9 * 0.2 / 225.0);

    // M -> B2 at 20 -> W at 30, and back from W: the collision at M over the stretch 15 to 20.
    PathVertex B2, W;
    B2.kind = W.kind = PathVertex::kSurface;
    B2.depth = W.depth = 3;
    B2.position = {0, 0, 20};
    W.position = {0, 0, 30};
    air(B2.ray, M, nullptr, 0.25);
    inFog(B2.ray);
    air(W.ray, &B2, &B2.ray, 1.0);
    W.distance = 15.0;
    W.inverseDistanceSquared = 1.0 / 225.0;
    float T[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    const double toM = reverseStepPdf(w, T, W, ones, 3, 0.4, 0.5f, true, false, &survival);
    ASSERT_GT(survival, 0.0f);
    // A path from W entering the fog at 20 and colliding at 15.
    PathVertex W2 = W, B3;
    B3.kind = PathVertex::kSurface;
    B3.depth = 3;
    B3.position = B2.position;
    std::fill(W2.throughput, W2.throughput + 8, 1.0f);
    air(B3.ray, &W2, nullptr, 0.4);
    RayRecord back2;
    air(back2, &B3, &B3.ray, 1.0);
    inFog(back2);
    back2.direction = {0.0, 0.0, -1.0};
    PathVertex* M2 = createMediumVertex(tree, B3, Ray {B3.position, back2.direction}, back2, nullptr, 5.0);
    ASSERT_NE(M2, nullptr);
    const double forward = M2->pdfProduct.toDouble() / W2.pdfProduct.toDouble();
    EXPECT_NEAR(toM / double(survival), forward, 1e-5 * forward);
    EXPECT_NEAR(forward, 0.4 / 225.0 * e5, 1e-5 * forward);
    tree.release();
}
