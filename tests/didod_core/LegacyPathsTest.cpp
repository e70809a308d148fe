// The legacy solver's path building blocks, each against what is known without it: exact offset
// geometry, the refusals of the connection set-ups, nested interior lists and the analytic
// transmittance of homogeneous slabs, chi-square tests of lobe, ray-kind, distance and channel
// sampling against their own densities, the vertex-creation rules, a furnace for the connection
// lobes and the bounce-budget and caustic weights on hand-built chains.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/solvers/legacy/Caustics.h"
#include "didod/core/solvers/legacy/PathGrowth.h"
#include "tests/didod_core/LegacyPathKit.h"
#include "tests/didod_core/SamplingStats.h"
#include "hv_core/math/Constants.h"

using namespace legacykit;

namespace {

constexpr double kP = 1e-4; // the chi-square tests' level

float stepped(float f, int32_t k)
{
    int32_t b = 0;
    std::memcpy(&b, &f, 4);
    b += k;
    std::memcpy(&f, &b, 4);
    return f;
}

bool holdsFloat(double v) { return double(float(v)) == v; }

double3 unit(double3 d) { return d / length(d); }

// A uniform direction from two uniform numbers.
double3 sphereDirection(double u1, double u2)
{
    const double z = 1.0 - 2.0 * u1, r = std::sqrt(std::max(0.0, 1.0 - z * z)),
                 phi = 2.0 * hv::math::kPi * u2;
    return {r * std::cos(phi), r * std::sin(phi), z};
}

// A surface vertex at p with normal n (turned toward the side the ray came from), material m.
PathVertex surfaceAt(double3 p, float3 n, const Material* m, double distance = 1.0)
{
    PathVertex v;
    v.kind = PathVertex::kSurface;
    v.position = p;
    v.geometricNormal = v.shadingNormal = n;
    v.material = m;
    v.distance = distance;
    return v;
}

} // namespace

// ---- Ray-origin offsets and connection segments --------------------------------------------------

TEST(LegacyOffsets, CoordinatesMoveByWholeFloatStepsAboveThirtyTwoAndBySixtyFourThousandthsBelow)
{
    double3 p {40.0, 20.0, -40.0};
    offsetRayOrigin(p, {0.5f, 0.5f, 0.5f});
    EXPECT_EQ(p.x, double(stepped(40.0f, 128)));   // trunc(256 x 0.5) steps up
    EXPECT_EQ(p.y, 20.0 + 0.5 / 65536.0);          // n / 65536
    EXPECT_EQ(p.z, double(stepped(-40.0f, -128))); // toward +: a smaller magnitude
    EXPECT_EQ(p.z, -40.0 + 128 * std::ldexp(1.0, -18));
    double3 q {32.0, -33.0, 1e30};
    offsetRayOrigin(q, {-1.0f, 0.3f, 0.01f});
    EXPECT_EQ(q.x, double(32.0f - 1.0f / 65536.0f)); // 32 itself takes the small step
    EXPECT_EQ(q.y, double(stepped(-33.0f, -76)));    // trunc(76.8)
    EXPECT_EQ(q.z, double(stepped(1e30f, 2)));
    for (double v : {p.x, p.y, p.z, q.x, q.y, q.z}) EXPECT_TRUE(holdsFloat(v));
    // A coordinate beyond the float range stays as it was: no infinity, no NaN.
    double3 far {1e39, 0.0, 0.0};
    offsetRayOrigin(far, {1.0f, 0.0f, 0.0f});
    EXPECT_EQ(far.x, 1e39);
}

TEST(LegacyOffsets, RaysLeavingSpheresNeverHitTheSphereTheyLeave)
{
    for (float radius : {1.0f, 30.0f, 100.0f, 1e4f}) {
        World w;
        const double3 c {radius / 3.0, -radius / 5.0, 7.0};
        w.sphere(c, radius, w.material(new MaterialLambert()));
        w.build();
        StandardRandomManager rng;
        rng.state += uint64_t(radius * 17.0);
        uint32_t selfHits = 0, missedInside = 0;
        for (int k = 0; k < 100000; ++k) {
            const double3 u = sphereDirection(rng.nextDouble(), rng.nextDouble());
            double3 p = c + u * double(radius);
            const float3 n {float(u.x), float(u.y), float(u.z)};
            double3 d = sphereDirection(rng.nextDouble(), rng.nextDouble());
            const bool out = (k & 1) == 0;
            if ((dot(d, u) > 0.0) != out) d = -d;
            offsetRayOrigin(p, out ? n : -n);
            RayHit hit;
            hit.t = 1e24;
            hit.element = hit.instance = UINT32_MAX;
            w.scene.spacePartition.intersectRay(hit, Ray {p, d}, false, 0.0f);
            if (out && hit.instance != UINT32_MAX) ++selfHits;
            // Inward rays meet the far side: at least a little past the origin.
            if (!out && (hit.instance == UINT32_MAX || hit.t < 1e-4 * radius * std::fabs(dot(d, u))))
                ++missedInside;
        }
        EXPECT_EQ(selfHits, 0u) << radius;
        EXPECT_EQ(missedInside, 0u) << radius;
    }
}

TEST(LegacyOffsets, SegmentsCloseSixtyFourStepsShortAndTinyOnesAreClear)
{
    World w;
    w.sphere({0, 0, 0}, 1.0f, w.material(new MaterialLambert()));
    w.build();
    // Points closer than about 1e-11 see each other, even on a surface.
    const double3 a {1.0, 0.0, 0.0};
    EXPECT_TRUE(isSegmentClear(w.scene.spacePartition, a, a + double3 {-9e-12, 1e-12, 0.0}));
    EXPECT_FALSE(isSegmentClear(w.scene.spacePartition, {-3, 0, 0}, {3, 0, 0}));
    EXPECT_TRUE(isSegmentClear(w.scene.spacePartition, {-3, 2, 0}, {3, 2, 0}));

    Connection c;
    ASSERT_TRUE(closeSegment(c, {0, 0, 0}, {3, 4, 0}));
    EXPECT_EQ(c.tMax, double(stepped(5.0f, -64)));
    EXPECT_EQ(c.tMin, 1.1754943508222875e-38);
    EXPECT_EQ(c.direction.x, 0.6);
    // A float length of at most 64 steps above 0 leaves nothing: refused.
    EXPECT_FALSE(closeSegment(c, {0, 0, 0}, {double(stepped(0.0f, 64)), 0, 0}));
    EXPECT_FALSE(closeSegment(c, {1, 1, 1}, {1, 1, 1}));
}

TEST(LegacyOffsets, EachSetUpRefusesWhatCannotExchangeLight)
{
    LobeMaterial both, reflectOnly, transmitOnly;
    reflectOnly.sides = {true, false, false};
    transmitOnly.sides = {false, true, false};
    TestCamera cam;
    const float3 up {0, 0, 1};
    struct Case {
        const char* what;
        bool expected;
        std::function<bool(Connection&)> run;
    };
    EmitterPoint above;
    above.position = {0, 0, 5};
    above.normal = {0, 0, -1};
    EmitterPoint behindItself = above;
    behindItself.normal = {0, 0, 1};
    EmitterPoint below;
    below.position = {0, 0, -5};
    below.normal = {0, 0, 1};
    EmitterPoint grazing;
    grazing.position = {5, 0, 5e-7 * 5};
    grazing.normal = {-1, 0, 0};
    PathVertex v = surfaceAt({0, 0, 0}, up, &both);
    PathVertex vr = surfaceAt({0, 0, 0}, up, &reflectOnly);
    PathVertex vt = surfaceAt({0, 0, 0}, up, &transmitOnly);
    PathVertex m = v;
    m.kind = PathVertex::kMedium;
    PathVertex front = surfaceAt({0, 0, 4}, {0, 0, -1}, &both); // faces the lens at the origin
    PathVertex aside = surfaceAt({4, 0, 4e-7}, {-1, 0, 0}, &both);
    PathVertex wide = surfaceAt({5, 0, 4}, {0, 0, -1}, &both); // projects beyond the film
    PathVertex low = surfaceAt({0, 2, 4}, {0, 0, -1}, &both);  // outside a shortened region
    const Case cases[] = {
        {"light above a two-sided surface", true,
            [&](Connection& c) { return setupLightConnection(c, v, above); }},
        {"light behind its own surface", false,
            [&](Connection& c) { return setupLightConnection(c, v, behindItself); }},
        {"reflect-only, light behind", false,
            [&](Connection& c) { return setupLightConnection(c, vr, below); }},
        {"reflect-only, light in front", true,
            [&](Connection& c) { return setupLightConnection(c, vr, above); }},
        {"transmit-only, light in front", false,
            [&](Connection& c) { return setupLightConnection(c, vt, above); }},
        {"transmit-only, light behind", true,
            [&](Connection& c) { return setupLightConnection(c, vt, below); }},
        {"grazing below 1e-6", false, [&](Connection& c) { return setupLightConnection(c, v, grazing); }},
        {"medium vertex to a light", false, [&](Connection& c) { return setupLightConnection(c, m, above); }},
        {"camera sees a facing surface", true,
            [&](Connection& c) {
                return setupCameraConnection(c, cam, front, {0, 0, 0});
            }},
        {"lens cosine below 1e-6", false,
            [&](Connection& c) {
                return setupCameraConnection(c, cam, aside, {0, 0, 0});
            }},
        {"outside the film", false,
            [&](Connection& c) {
                return setupCameraConnection(c, cam, wide, {0, 0, 0});
            }},
        {"outside the region", false,
            [&](Connection& c) {
                TestCamera narrow;
                narrow.sensor.pixelWindow = {0, 0, 100, 60};
                return setupCameraConnection(c, narrow, low, {0, 0, 0});
            }},
        {"vertex to vertex facing", true, [&](Connection& c) { return setupVertexConnection(c, v, front); }},
        {"vertex to a medium vertex", false, [&](Connection& c) { return setupVertexConnection(c, v, m); }},
        {"reflect-only to a vertex behind", false,
            [&](Connection& c) {
                PathVertex under = surfaceAt({0, 0, -4}, up, &both);
                return setupVertexConnection(c, vr, under);
            }},
    };
    for (const Case& k : cases) {
        Connection c;
        EXPECT_EQ(k.run(c), k.expected) << k.what;
    }
    // An accepted light connection: cosines, distance and the unit direction toward the light.
    Connection c;
    ASSERT_TRUE(setupLightConnection(c, v, above));
    EXPECT_EQ(c.kind, uint32_t(Connection::EmitterSample));
    EXPECT_DOUBLE_EQ(c.distance, 5.0);
    EXPECT_DOUBLE_EQ(c.cosFrom, 1.0);
    EXPECT_DOUBLE_EQ(c.cosTo, 1.0);
    EXPECT_DOUBLE_EQ(c.inverseDistanceSquared, 1.0 / 25.0);
    EXPECT_LT(c.tMax, 5.0);
    // A distant emitter's segment reaches 1e24 whatever the distance.
    EmitterPoint sun = above;
    sun.distant = true;
    ASSERT_TRUE(setupLightConnection(c, v, sun));
    EXPECT_EQ(c.tMax, 1.0000000138484279e24);
    // A camera connection records the film and pixel position of the vertex.
    ASSERT_TRUE(setupCameraConnection(c, cam, low, {0, 0, 0}));
    EXPECT_FLOAT_EQ(c.filmPosition.y, 0.5f);
    EXPECT_FLOAT_EQ(c.pixelPosition.y, 75.0f);
    EXPECT_DOUBLE_EQ(c.cosTo, 4.0 / std::sqrt(20.0));
}

// ---- Interior lists and shadow transmittance ------------------------------------------------------

TEST(LegacyInterior, ToggleCrossingAndPendingRules)
{
    InteriorList l;
    ASSERT_TRUE(l.init());
    MaterialLambert a, b;
    a.priority = 3;
    b.priority = 7;
    l.toggle(11, &a);
    l.toggle(12, &b);
    l.toggle(11, &a); // twice: gone again, the last entry took its place
    ASSERT_EQ(l.entries.size, 1u);
    EXPECT_EQ(l.entries[0].instance, 12);
    l.toggle(12, &b);
    EXPECT_EQ(l.entries.size, 0u);

    // Priority of the current medium below, equal to and above the hit material's.
    PathVertex v;
    v.instanceIndex = 20;
    for (int32_t current : {2, 3, 4}) {
        l.reset();
        CrossingQuery q;
        q.material = &a;
        q.priority = current;
        const bool boundary = l.addCrossing(q, v);
        EXPECT_EQ(boundary, current >= 3) << current;
        EXPECT_EQ(l.entries.size, current < 3 ? 1u : 0u) << current;
    }
    // Pending with an empty list copies both medium pointers.
    l.reset();
    l.pendingExit = 20;
    int x = 0, y = 0;
    const void* ra = nullptr;
    const void* rb = nullptr;
    CrossingQuery q;
    q.mediumA = &x;
    q.mediumB = &y;
    q.resultA = &ra;
    q.resultB = &rb;
    q.material = &a;
    EXPECT_TRUE(l.addCrossing(q, v));
    EXPECT_EQ(ra, &x);
    EXPECT_EQ(rb, &y);
    EXPECT_EQ(q.entryIndex, -1);
    // Pending with entries chooses the lowest interior value.
    l.toggle(30, &b);
    l.toggle(31, &a);
    CrossingQuery q2;
    q2.material = &b;
    EXPECT_TRUE(l.addCrossing(q2, v));
    EXPECT_EQ(q2.entryIndex, 1);
    EXPECT_EQ(q2.material, &a);
    // An exit entry: removed exactly, its instance remembered.
    MediumSlot m, o;
    EXPECT_EQ(l.cross(m, o, 1, 20, nullptr), nullptr);
    EXPECT_EQ(l.pendingExit, 31);
    ASSERT_EQ(l.entries.size, 1u);
    EXPECT_EQ(l.entries[0].instance, 30);
    // Crossing the pending instance answers the other medium.
    EXPECT_EQ(l.cross(m, o, -1, 31, nullptr), &o);
    EXPECT_EQ(l.pendingExit, -1);
}

// The medium across a crossing answers what `cross` answers (the outer medium o at the pending
// exit, m for the medium it is in) and nothing where `cross` takes the crossing over (an exit entry,
// a volume entered), and leaves the list as it was.
TEST(LegacyInterior, TheMediumAcrossACrossingIsTheCrossingsAnswerWithTheListKept)
{
    MaterialVolumetric outer, inner;
    const float sigmaM[8] = {1, 1, 1, 1, 1, 1, 1, 1}, scatterM[8] = {}, sigmaO[8] = {2, 2, 2, 2, 2, 2, 2, 2};
    MediumSlot m {&outer, &outer, sigmaM, scatterM, 0.0f, 0};
    MediumSlot o {nullptr, nullptr, sigmaO, nullptr, 0.0f, 0};
    const struct {
        const char* what;
        int32_t exitEntry, instance;
        const void* entered;
        const MediumSlot* answer; // null: none
    } cases[] = {{"an exit entry", 0, 40, &outer, nullptr}, {"the pending exit", -1, 31, &inner, &o},
        {"the medium it is in", -1, 40, &outer, &m}, {"a volume entered", -1, 40, &inner, nullptr}};
    for (const auto& c : cases) {
        InteriorList l;
        ASSERT_TRUE(l.init());
        l.toggle(30, &outer);
        l.pendingExit = 31;
        const float* a = nullptr;
        const float* b = sigmaM;
        const bool answered = l.mediumAcross(a, b, m, o, c.exitEntry, c.instance, c.entered);
        EXPECT_EQ(answered, c.answer != nullptr) << c.what;
        if (c.answer) {
            EXPECT_EQ(a, c.answer->extinction) << c.what;
            EXPECT_EQ(b, c.answer->scattering) << c.what;
        } else {
            EXPECT_EQ(a, nullptr) << c.what; // nothing written
            EXPECT_EQ(b, sigmaM) << c.what;
        }
        EXPECT_EQ(l.entries.size, 1u) << c.what;
        EXPECT_EQ(l.pendingExit, 31) << c.what;
        EXPECT_EQ(l.cross(m, o, c.exitEntry, c.instance, c.entered), c.answer) << c.what;
    }
}

TEST(LegacyInterior, ACameraInsideAMediumEnteringANestedOneRecordsNoInstance)
{
    InteriorList l;
    ASSERT_TRUE(l.init());
    MaterialVolumetric outer, inner;
    MediumSlot inside;
    inside.material = &outer;
    inside.medium = &outer;
    MediumSlot vacuum;
    // Nothing was crossed yet (pending -1): the entry names no instance instead of a position that
    // does not exist.
    EXPECT_EQ(l.cross(inside, vacuum, -1, 14, &inner), nullptr);
    ASSERT_EQ(l.entries.size, 1u);
    EXPECT_EQ(l.entries[0].instance, -1);
    EXPECT_EQ(l.entries[0].material, &outer);
    EXPECT_EQ(l.pendingExit, 14);
    int32_t value = 0;
    EXPECT_FALSE(l.lowestPriority(13, value));
    // The same medium again: no entry.
    EXPECT_EQ(l.cross(inside, vacuum, -1, 15, &outer), &inside);
    EXPECT_EQ(l.entries.size, 1u);
}

namespace {

struct ShadowRig {
    World w;
    Tree t;
    ShadowRecord s;
    ShadowRig() { EXPECT_TRUE(s.init()); }
    // A kind-2 connection from no vertex (the default medium: vacuum) along +x over [x0, x1].
    bool run(double x0, double x1, float out[8], double y = 0.0)
    {
        Connection c;
        c.kind = Connection::VertexToVertex;
        EXPECT_TRUE(closeSegment(c, {x0, y, 0.0}, {x1, y, 0.0}));
        c.cosFrom = 1.0;
        const bool ok = shadowTransmittance(c, s, w.scene, t.tree, nullptr);
        std::copy(s.weights, s.weights + 8, out);
        return ok;
    }
};

} // namespace

TEST(LegacyInterior, CaptureShadowsOnlyInstancesNeverBlockAndTintsMultiply)
{
    ShadowRig r;
    MaterialLambert* solid = r.w.material(new MaterialLambert());
    r.w.sphere({0, 0, 0}, 1.0f, solid, kAllFlags | RenderCapturesShadows);
    r.w.sphere({0, 0, 5}, 1.0f, solid, kAllFlags & ~uint32_t(RenderPathVisible));
    const float tint[8] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
    r.w.sphere({0, 0, 10}, 1.0f, r.w.material(new TintMaterial(tint)));
    r.w.sphere({0, 0, 15}, 1.0f, solid);
    r.w.build();
    float out[8];
    EXPECT_TRUE(r.run(-3, 3, out, 0.0)); // captureShadows only
    for (float v : out) EXPECT_EQ(v, 1.0f);
    Connection c;
    c.kind = Connection::VertexToVertex;
    ASSERT_TRUE(closeSegment(c, {-3, 0, 5}, {3, 0, 5}));
    EXPECT_TRUE(shadowTransmittance(c, r.s, r.w.scene, r.t.tree, nullptr)); // not path-visible
    ASSERT_TRUE(closeSegment(c, {-3, 0, 10}, {3, 0, 10}));
    EXPECT_TRUE(shadowTransmittance(c, r.s, r.w.scene, r.t.tree, nullptr));
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(r.s.weights[i], tint[i] * tint[i]) << i; // in and out
    ASSERT_TRUE(closeSegment(c, {-3, 0, 15}, {3, 0, 15}));
    EXPECT_FALSE(shadowTransmittance(c, r.s, r.w.scene, r.t.tree, nullptr));
}

TEST(LegacyInterior, ASegmentThroughNestedMediaIsAttenuatedByEachStretchOnce)
{
    for (bool chromatic : {false, true}) {
        ShadowRig r;
        float ea[8], eb[8], zero[8] = {};
        for (int i = 0; i < 8; ++i) {
            ea[i] = chromatic ? 0.1f * float(i + 1) : 0.3f;
            eb[i] = chromatic ? 0.05f * float(8 - i) : 0.7f;
        }
        // A (radius 2) holds B (radius 1) of higher precedence, which holds a tinted sheet that opens
        // no volume: two more hits inside B that must not apply B's stretch again.
        auto* a = r.w.material(new MediumMaterial(ea, zero, 2));
        auto* b = r.w.material(new MediumMaterial(eb, zero, 1, 0.5f));
        const float tint[8] = {0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f};
        r.w.sphere({0, 0, 0}, 2.0f, a);
        r.w.sphere({0, 0, 0}, 1.0f, b);
        TintMaterial* sheet = r.w.material(new TintMaterial(tint));
        sheet->priority = 0; // a real boundary inside B
        r.w.sphere({0, 0, 0}, 0.5f, sheet);
        r.w.build();
        float out[8];
        ASSERT_TRUE(r.run(-3, 4, out));
        for (int i = 0; i < 8; ++i) {
            // Vacuum [-3, -2], A [-2, -1], B [-1, 1], A [1, 2], vacuum [2, 4].
            const double expected = std::exp(-(2.0 * ea[i] + 2.0 * eb[i])) * 0.25 * 0.81;
            EXPECT_NEAR(out[i], expected, 2e-5 * expected) << chromatic << " " << i;
        }
    }
}

// ---- Lobe sampling, ray records and roots ------------------------------------------------------

namespace {

// A vertex on the plane z = 0 hit from above, with a shading record for material m.
struct LobeRig {
    Tree t;
    PathVertex v;
    ShadingRecord* rec = nullptr;
    StandardRandomManager rng;
    explicit LobeRig(const Material& m, float3 shading = {0, 0, 1}, float3 surface = {0, 0, 1})
    {
        rec = t.tree.takeShadingRecord(uint32_t(std::max(m.hitDataSize(), 0)));
        rec->frame.setFromNormal(shading / length(shading));
        rec->opacity = m.opacity;
        rec->material = &m;
        m.setupHit(rec->data(), *rec);
        v = surfaceAt({0, 0, 0}, surface / length(surface), &m);
        v.shadingNormal = surface / length(surface);
        v.hit = rec;
        v.ray.direction = unit({0.3, 0.1, -1.0});
    }
};

} // namespace

TEST(LegacyLobes, OpacityPassesThePathThroughWithItsComplement)
{
    MaterialLambert m(hv::didod_sdk::Node(), {1, 1, 1});
    m.opacity = 0.3f;
    LobeRig r(m);
    const int n = 20000;
    int passes = 0;
    for (int k = 0; k < n; ++k) {
        LobeList list;
        list.random = &r.rng;
        list.u = r.rng.nextDouble2();
        sampleSurfaceLobes(r.v, list);
        ASSERT_EQ(list.count, 1u);
        const LobeEntry& e = list.entries[0];
        if (e.smoothness == -1.0f) {
            ++passes;
            EXPECT_DOUBLE_EQ(e.pdf, double(1.0f - 0.3f));
            EXPECT_DOUBLE_EQ(e.pdfReverse, double(1.0f - 0.3f));
            EXPECT_EQ(e.weight[5], 1.0f);
            EXPECT_EQ(e.direction.z, r.v.ray.direction.z);
        } else if (e.pdf > 0.0) {
            // A cosine lobe's density at its direction, times the opacity.
            EXPECT_NEAR(e.pdf, 0.3 * e.direction.z / hv::math::kPi, 1e-6 * e.pdf); // a float frame
        }
    }
    EXPECT_GT(sampling_stats::chiSquareP({double(passes), double(n - passes)}, {0.7, 0.3}), kP);
}

TEST(LegacyLobes, WrongSideLobesAreMirroredAndFadedOrDropped)
{
    LobeMaterial m;
    m.lobe.direction = unit({0.4, 0.0, -0.5}); // below the surface, no medium: the wrong side
    m.lobe.pdf = m.lobe.pdfReverse = 0.5;
    std::fill(m.lobe.weight, m.lobe.weight + 8, 0.8f);
    std::fill(m.lobe.weightReverse, m.lobe.weightReverse + 8, 0.8f);
    for (float r : {0.7f, 0.5f, 0.9f}) {
        m.lobe.smoothness = r;
        LobeRig rig(m);
        LobeList list;
        sampleSurfaceLobes(rig.v, list);
        ASSERT_EQ(list.count, 1u);
        const LobeEntry& e = list.entries[0];
        if (r < 0.55f) {
            EXPECT_EQ(e.pdf, 0.0);
            continue;
        }
        EXPECT_NEAR(e.direction.z, 0.5 / std::sqrt(0.41), 1e-6); // mirrored
        EXPECT_EQ(e.mediumChange, 1);
        EXPECT_FLOAT_EQ(e.weight[0], 0.8f * (r < 0.85f ? 0.5f : 1.0f)); // 1 + (r - 0.85) x 3.33
        EXPECT_FLOAT_EQ(e.weightReverse[0], 0.8f);
    }
}

TEST(LegacyLobes, TheLightPathCorrectionStaysWithinItsBounds)
{
    LobeMaterial m;
    m.lobe.pdf = m.lobe.pdfReverse = 1.0;
    std::fill(m.lobe.weight, m.lobe.weight + 8, 1.0f);
    std::fill(m.lobe.weightReverse, m.lobe.weightReverse + 8, 1.0f);
    m.lobe.smoothness = 0.3f;
    StandardRandomManager rng;
    rng.state += uint64_t(5);
    int corrected = 0;
    for (int k = 0; k < 5000; ++k) {
        const double3 s = sphereDirection(rng.nextDouble(), rng.nextDouble());
        double3 g = sphereDirection(rng.nextDouble(), rng.nextDouble());
        if (dot(g, s) < 0.0) g = -g;
        m.lobe.direction = sphereDirection(rng.nextDouble(), rng.nextDouble());
        if (m.lobe.direction.z < 0.0) m.lobe.direction.z = -m.lobe.direction.z;
        LobeRig r(m, {float(s.x), float(s.y), float(s.z)}, {float(g.x), float(g.y), float(g.z)});
        r.v.ray.direction = -sphereDirection(rng.nextDouble(), rng.nextDouble());
        LobeList list;
        sampleLightSurfaceLobes(r.v, list);
        if (list.count == 0 || !(list.entries[0].pdf > 0.0)) continue;
        ++corrected;
        EXPECT_GE(list.entries[0].weight[0], 1.0f / 64.0f);
        EXPECT_LE(list.entries[0].weight[0], 64.0f);
        EXPECT_EQ(list.entries[0].weightReverse[0], 1.0f);
    }
    EXPECT_GT(corrected, 1000);
}

TEST(LegacyLobes, RayRecordsCarryDensitiesChannelsAndKinds)
{
    PathVertex v;
    v.material = nullptr;
    LobeEntry l;
    l.pdf = 0.4;
    l.pdfReverse = 0.3;
    std::fill(l.weight, l.weight + 8, 0.5f);
    std::fill(l.weightReverse, l.weightReverse + 8, 0.25f);
    l.direction = {0, 0, 1};
    RayRecord r;
    // Near-specular above 0.995 in magnitude: the selection probability alone.
    for (float s : {0.99f, 0.996f, -0.996f}) {
        l.smoothness = s;
        makeRayRecord(r, v, 0.0, nullptr, l, nullptr, 1.0, 0.5f);
        EXPECT_DOUBLE_EQ(r.pdfForward, std::fabs(s) <= 0.995f ? 0.2 : 0.5) << s;
        EXPECT_DOUBLE_EQ(r.reversePdf, std::fabs(s) <= 0.995f ? 0.3 : 1.0) << s;
        EXPECT_EQ(r.weight[2], 1.0f); // divided by the selection probability
        EXPECT_EQ(r.caustic.state, 0);
    }
    // A dispersive lobe keeping channel 3.
    l.smoothness = 0.2f;
    l.wavelengthIndex = 3;
    makeRayRecord(r, v, 0.0, nullptr, l, nullptr, 1.0, 1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.weight[i], i == 3 ? 4.0f : 0.0f) << i;
    EXPECT_TRUE(r.flags & RayRecord::kOneWavelength);
    EXPECT_TRUE(r.flags & RayRecord::kSameMedium);
    l.wavelengthIndex = kAllWavelengths;
    // Ray kinds at roughness 0.6: rough with 1 - w, glossy with w = (5 x 0.05)^2.
    l.smoothness = 0.6f;
    StandardRandomManager rng;
    double counts[2] = {0, 0};
    for (int k = 0; k < 100000; ++k) {
        v.ray.flags = 0;
        makeRayRecord(r, v, 0.0, nullptr, l, &rng, 1.0, 1.0f);
        ASSERT_TRUE(r.kind() == 1 || r.kind() == 2);
        counts[r.kind() == 1 ? 0 : 1] += 1;
    }
    const double w = glossyContinuation(0.6f);
    EXPECT_NEAR(w, 0.0625, 1e-6);
    EXPECT_GT(sampling_stats::chiSquareP({counts[0], counts[1]}, {1.0 - w, w}), kP);
    // A kind-1 ray stays rough; a pass-through keeps the kind and starts a chain.
    v.ray.flags = 2;
    l.smoothness = -1.0f;
    makeRayRecord(r, v, 0.0, nullptr, l, &rng, 1.0, 1.0f);
    EXPECT_EQ(r.kind(), 2u);
    EXPECT_EQ(r.chainStart, &v.ray);
}

TEST(LegacyLobes, CameraRootsNeedADensityOfAtLeastOneMillionth)
{
    TestCamera cam;
    MaterialAperture aperture;
    MaterialHit apertureHit;
    SpectralConversion::VectorizedData::Sample wl {};
    PathVertex v;
    RayRecord r;
    cam.density = 1e-7;
    EXPECT_FALSE(setupCameraRoot(v, r, aperture, &apertureHit, cam, {0.0f, 0.0f}, wl, 0, {0.5, 0.5}));
    cam.density = 2.0;
    ASSERT_TRUE(setupCameraRoot(v, r, aperture, &apertureHit, cam, {0.0f, 0.0f}, wl, 0, {0.5, 0.5}));
    EXPECT_EQ(v.kind, PathVertex::kCameraRoot);
    EXPECT_EQ(v.depth, 1u);
    EXPECT_EQ(v.lobeRoughness, -1.0f);
    EXPECT_FLOAT_EQ(v.throughput[0], 112800.0f / (0.5f * 2.0f));
    EXPECT_FLOAT_EQ(r.weight[0], 0.5f); // values x cos / p
    EXPECT_DOUBLE_EQ(r.pdfForward, 2.0);
    EXPECT_EQ(r.parent, &v);
}

namespace {

// An emitter that emits along its normal with a chosen density, values 2 and lobe roughness 0.3.
class BeamEmitter : public Emitter {
public:
    bool sampleEmission(EmissionSample& out, double2, const WavelengthSet*) const override
    {
        out = EmissionSample();
        out.direction = {0, 0, 1};
        std::fill(out.values, out.values + 8, 2.0f);
        out.pdf = density;
        return true;
    }
    float emissionRoughness() const override { return 0.3f; }
    double density = 0.5;
};

} // namespace

TEST(LegacyLobes, LightRootsFromAnEmitterSample)
{
    BeamEmitter beam;
    Instance inst;
    inst.material = &beam;
    inst.id = 12;
    EmitterSample s;
    s.position = {1, 2, 3};
    s.normal = {0, 0, 1};
    s.pdf = 0.25;
    s.element = 4;
    SpectralConversion::VectorizedData::Sample wl {};
    PathVertex v;
    RayRecord r;
    ShadingRecord rec;
    ASSERT_TRUE(setupLightRoot(v, r, s, inst, rec, wl, {0.5, 0.5}, 0.25f));
    EXPECT_EQ(v.kind, PathVertex::kEmitter);
    EXPECT_EQ(v.depth, 1u);
    EXPECT_EQ(v.instanceIndex, 12u);
    EXPECT_EQ(v.primitiveIndex, 4u);
    EXPECT_DOUBLE_EQ(v.pdfProduct.value, 0.25);
    EXPECT_DOUBLE_EQ(r.pdfForward, 0.125); // q x e
    EXPECT_FLOAT_EQ(r.weight[0], 8.0f);    // values / e
    EXPECT_EQ(r.lobeRoughness, 0.3f);
    EXPECT_DOUBLE_EQ(r.direction.z, 1.0);
    EXPECT_TRUE(vertexFinite(v));
    // A huge area density is kept in 2^128 steps; a direction density below 1e-6 gives no root.
    s.pdf = 1e70;
    ASSERT_TRUE(setupLightRoot(v, r, s, inst, rec, wl, {0.5, 0.5}, 1.0f));
    EXPECT_LE(v.pdfProduct.value, 1e64);
    EXPECT_EQ(v.pdfProduct.exp2, 128);
    beam.density = 1e-7;
    EXPECT_FALSE(setupLightRoot(v, r, s, inst, rec, wl, {0.5, 0.5}, 1.0f));
}

// ---- Vertex creation ---------------------------------------------------------------------------

TEST(LegacyVertices, RoughnessTransmittanceFloorAndPdfChains)
{
    PathVertex parent;
    parent.depth = 1;
    EXPECT_EQ(pathLobeRoughness(parent, 0.6f), -1.0f);
    parent.depth = 3;
    parent.lobeRoughness = 0.2f;
    EXPECT_FLOAT_EQ(pathLobeRoughness(parent, 0.6f), 0.168f);
    parent.lobeRoughness = 0.6f;
    EXPECT_FLOAT_EQ(pathLobeRoughness(parent, 0.2f), 0.168f);
    parent.lobeRoughness = -1.0f;
    EXPECT_EQ(pathLobeRoughness(parent, 0.3f), 0.3f);
    parent.lobeRoughness = 0.4f;
    EXPECT_EQ(pathLobeRoughness(parent, -1.0f), 0.4f);

    float sigma[8] = {0, 1, 2, 1e30f, 0.5f, 0.5f, 0.5f, 0.5f}, t[8];
    transmittance(t, sigma, 2.0);
    EXPECT_EQ(t[0], 1.0f);
    EXPECT_NEAR(t[1], std::exp(-2.0), 1e-7);
    EXPECT_NEAR(t[2], std::exp(-4.0), 1e-8);
    EXPECT_NEAR(t[3], std::exp(-87.3), 1e-5 * std::exp(-87.3)); // the floor, in float
    EXPECT_GT(t[3], 0.0f);

    ExtendedReal out, p;
    p.value = 1e-300;
    ASSERT_TRUE(chainPdf(out, 1e300, p));
    EXPECT_LE(out.value, 1e64);
    EXPECT_EQ(out.exp2 % 128, 0);
    EXPECT_NEAR(std::ldexp(out.value, out.exp2), 1.0, 1e-12);
    ASSERT_TRUE(chainPdf(out, 1e70, ExtendedReal()));
    EXPECT_EQ(out.exp2, 128);
    EXPECT_NEAR(std::ldexp(out.value, 128), 1e70, 1e56);
    EXPECT_FALSE(chainPdf(out, INFINITY, ExtendedReal()));
}

TEST(LegacyVertices, PassedInterfacesChainInOrderAndTheMediumAttenuates)
{
    World w;
    float zero[8] = {}, e[8];
    for (int i = 0; i < 8; ++i) e[i] = 0.1f * float(i);
    auto* outer = w.material(new MediumMaterial(e, zero, 5));
    auto* inner = w.material(new MediumMaterial(e, zero, 5));
    auto* wall = w.material(new MaterialLambert(hv::didod_sdk::Node(), {1, 1, 1}));
    wall->priority = 0;
    Instance* i1 = w.sphere({0, 0, 0}, 1.0f, inner);
    Instance* i2 = w.sphere({0, 0, 0}, 2.0f, outer);
    Instance* i3 = w.sphere({0, 0, 0}, 3.0f, wall);
    w.build();
    Tree t;
    PathVertex& root = t.rootAs(PathVertex::kMedium, 2); // no offset, no visibility rules
    MediumSlot medium;
    MaterialVolumetric host;
    host.priority = 1; // the medium the path is in takes precedence over both spheres
    medium.material = &host;
    medium.extinction = e;
    RayRecord r = rayAlong(root, {0, 0, 1});
    r.setMedium(medium);
    StandardRandomManager rng;
    PathScene ps = w.paths();
    PathVertex* v = traceCameraSegment(ps, t.tree, root, rng, r);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->instance, i3);
    EXPECT_EQ(v->kind, PathVertex::kSurface);
    EXPECT_NEAR(v->distance, 3.0, 1e-5);
    // Two kind-2 surfaces in order, and the pending chain empty afterwards.
    ASSERT_NE(v->interiorRef, nullptr);
    EXPECT_EQ(v->interiorRef->instance, i1);
    ASSERT_NE(v->interiorRef->interiorRef, nullptr);
    EXPECT_EQ(v->interiorRef->interiorRef->instance, i2);
    EXPECT_EQ(v->interiorRef->interiorRef->interiorRef, nullptr);
    EXPECT_EQ(t.tree.lists[0].pendingHead, nullptr);
    EXPECT_EQ(root.childCount, 1u); // only the real vertex is linked
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v->throughput[i], std::exp(-3.0 * e[i]), 2e-6) << i;
    // The pdf: cos x 1 / d^2 x the direction pdf.
    EXPECT_NEAR(v->pdfProduct.toDouble(), 1.0 / 9.0, 1e-6);
}

TEST(LegacyVertices, ShortChromaticSegmentsFromASurfaceUseTheEffectiveDistance)
{
    for (double radius : {0.001, 0.002}) {
        World w;
        w.sphere({0, 0, 0}, float(radius), w.material(new MaterialLambert()));
        w.build();
        Tree t;
        PathVertex& parent = t.rootAs(PathVertex::kSurface, 3);
        float e[8], s[8], p[8];
        for (int i = 0; i < 8; ++i) {
            e[i] = 50.0f * float(i + 1);
            s[i] = 0.5f * e[i];
            p[i] = 0.125f;
        }
        MediumSlot medium;
        medium.extinction = e;
        medium.scattering = s;
        medium.chromatic = isChromatic(e);
        ASSERT_EQ(medium.chromatic, 1);
        RayRecord r = rayAlong(parent, {0, 0, 1});
        r.setMedium(medium);
        const Ray ray {{0, 0, 0}, r.direction};
        RayHit hit;
        hit.t = 1e24;
        hit.element = hit.instance = UINT32_MAX;
        w.scene.spacePartition.intersectRay(hit, ray, false, 0.0f);
        ASSERT_NE(hit.instance, UINT32_MAX);
        PathVertex* nv = t.tree.newChild(parent, r);
        ASSERT_NE(nv, nullptr);
        bool stop = false;
        StandardRandomManager rng;
        PathScene ps = w.paths();
        PathVertex* v = createSurfaceVertex(t.tree, stop, *nv, rng, ps, ray, hit, r, p);
        ASSERT_NE(v, nullptr);
        const float d = float(hit.t);
        const double eff = d < 0.0015f ? double(0.0146036f * std::pow(d, 0.35f)) : double(d);
        if (radius == 0.001) {
            EXPECT_NEAR(eff, 0.00130, 1e-5);
        }
        double P = 0.0;
        for (int i = 0; i < 8; ++i) P += 0.125 * std::exp(-double(d) * e[i]);
        for (int i = 0; i < 8; ++i)
            EXPECT_NEAR(v->throughput[i], std::exp(-eff * e[i]) / P, 1e-4 * std::exp(-eff * e[i]) / P)
                << radius;
    }
}

TEST(LegacyVertices, EscapingCameraRaysAndInvisibleFirstHits)
{
    World w;
    MaterialLambert* m = w.material(new MaterialLambert());
    w.sphere({0, 0, 5}, 1.0f, m, kAllFlags & ~uint32_t(RenderVisibleToCamera));
    Instance* seen = w.sphere({0, 0, 10}, 1.0f, m);
    w.build();
    Tree t;
    TestCamera cam;
    MaterialAperture aperture;
    MaterialHit apertureHit;
    SpectralConversion::VectorizedData::Sample wl {};
    RayRecord r;
    ASSERT_TRUE(setupCameraRoot(t.root(), r, aperture, &apertureHit, cam, {0, 0}, wl, 0, {0.5, 0.5}));
    StandardRandomManager rng;
    PathScene ps = w.paths();
    PathVertex* v = traceCameraSegment(ps, t.tree, t.root(), rng, r);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->instance, seen); // the first sphere passed (kind 1), on both of its sides
    EXPECT_NEAR(v->position.z, 9.0, 1e-4);
    EXPECT_EQ(v->depth, 2u);
    // A miss with no environment instance: a terminal kind-5 vertex at distance 1 holding the ray
    // direction.
    ASSERT_TRUE(setupCameraRoot(t.root(), r, aperture, &apertureHit, cam, {1, 0}, wl, 0, {0.5, 0.5}));
    t.tree.resetToRoot();
    v = traceCameraSegment(ps, t.tree, t.root(), rng, r);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->kind, PathVertex::kEmitter);
    EXPECT_TRUE(v->flags & PathVertex::kTerminal);
    EXPECT_TRUE(v->flags & PathVertex::kSeesEnvironment);
    EXPECT_EQ(v->distance, 1.0);
    EXPECT_NEAR(v->position.x, std::sqrt(0.5), 1e-12);
}

TEST(LegacyVertices, VisibilityByPathPositionAndLightPathEnds)
{
    struct Case {
        const char* what;
        float roughness;
        bool sameMedium;
        uint32_t clear; // render flags the sphere lacks
        bool seen;
    } cases[] = {
        {"glossy reflection, reflection off", 0.8f, true, RenderVisibleInReflection, false},
        {"glossy reflection, refraction off", 0.8f, true, RenderVisibleInRefraction, true},
        {"glossy refraction, refraction off", 0.8f, false, RenderVisibleInRefraction, false},
        {"rough, indirect off", 0.3f, true, RenderVisibleToIndirect, false},
        {"between the classes: not filtered", 0.5f, true,
            RenderVisibleInReflection | RenderVisibleInRefraction | RenderVisibleToIndirect, true},
        {"captureShadows", 0.5f, true, ~uint32_t(0), false},
    };
    for (const Case& k : cases) {
        World w;
        const uint32_t flags
            = k.clear == ~uint32_t(0) ? kAllFlags | RenderCapturesShadows : kAllFlags & ~k.clear;
        Instance* ball = w.sphere({0, 0, 5}, 1.0f, w.material(new MaterialLambert()), flags);
        w.build();
        Tree t;
        PathVertex& parent = t.rootAs(PathVertex::kSurface, 2);
        RayRecord r = rayAlong(parent, {0, 0, 1}, k.roughness);
        r.flags = k.sameMedium ? RayRecord::kSameMedium : 0;
        StandardRandomManager rng;
        PathScene ps = w.paths();
        PathVertex* v = traceCameraSegment(ps, t.tree, parent, rng, r);
        ASSERT_NE(v, nullptr) << k.what;
        EXPECT_EQ(v->instance == ball, k.seen) << k.what;
        EXPECT_EQ(v->kind, k.seen ? PathVertex::kSurface : PathVertex::kEmitter) << k.what;
        if (k.seen && std::fabs(k.roughness) > 0.73f) {
            EXPECT_TRUE(v->flags & PathVertex::kGlossySameMedium) << k.what;
        }
    }
    // Light paths: an instance with visibleToIndirect off ends the path; a medium vertex has no
    // shading record.
    for (bool indirect : {false, true}) {
        World w;
        w.sphere({0, 0, 5}, 1.0f, w.material(new MaterialLambert()),
            indirect ? kAllFlags : kAllFlags & ~uint32_t(RenderVisibleToIndirect));
        w.build();
        Tree t;
        PathVertex& root = t.rootAs(PathVertex::kEmitter, 1);
        RayRecord r = rayAlong(root, {0, 0, 1});
        StandardRandomManager rng;
        PathScene ps = w.paths();
        PathVertex* v = traceLightSegment(ps, t.tree, root, rng, r);
        EXPECT_EQ(v != nullptr, indirect);
        EXPECT_EQ(t.tree.vertexCount, indirect ? 2u : 1u);
        float e[8];
        std::fill(e, e + 8, 1.0f);
        MediumSlot medium;
        medium.extinction = e;
        medium.scattering = e;
        r.setMedium(medium);
        double factor = 0.0;
        const Ray ray {{0, 0, 0}, r.direction};
        PathVertex* m = createLightMediumVertex(t.tree, root, ray, r, nullptr, 0.5, factor);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->hit, nullptr);
        EXPECT_EQ(m->kind, PathVertex::kMedium);
        EXPECT_NEAR(factor, 4.0 * std::exp(-0.5), 1e-6); // 1 / t^2 x sigma T x the direction pdf 1
    }
}

// ---- Segment tracing -----------------------------------------------------------------------------

TEST(LegacySegments, GreyFreeFlightFollowsTheExponentialAndItsFloor)
{
    World w;
    w.build();
    PathScene ps = w.paths();
    Tree t;
    StandardRandomManager rng;
    for (float sigma : {1.5f, 1e30f}) {
        float e[8], s[8];
        std::fill(e, e + 8, sigma);
        std::fill(s, s + 8, sigma);
        MediumSlot medium;
        medium.extinction = e;
        medium.scattering = s;
        const int n = sigma == 1.5f ? 1000000 : 10000;
        const int bins = 20;
        std::vector<double> counts(bins, 0.0), probs(bins, 1.0 / bins);
        double least = INFINITY;
        for (int k = 0; k < n; ++k) {
            t.tree.resetToRoot();
            PathVertex& root = t.rootAs(PathVertex::kMedium, 2);
            RayRecord r = rayAlong(root, {0, 1, 0});
            r.setMedium(medium);
            PathVertex* v = traceCameraSegment(ps, t.tree, root, rng, r);
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->kind, PathVertex::kMedium);
            least = std::min(least, v->distance);
            // Equal-probability bins of sigma e^(-sigma t).
            const double c = 1.0 - std::exp(-double(sigma) * v->distance);
            counts[std::min(bins - 1, int(c * bins))] += 1.0;
            ASSERT_TRUE(vertexFinite(*v));
            // Grey: the throughput is the weight over sigma, exactly.
            EXPECT_NEAR(v->throughput[0], 1.0 / sigma, 1e-6 / sigma);
        }
        if (sigma == 1.5f) {
            EXPECT_GT(sampling_stats::chiSquareP(counts, probs), kP);
        } else {
            EXPECT_GE(least, 9.999999960041972e-12);
        }
    }
}

TEST(LegacySegments, ChromaticChannelsFollowTheirProbabilities)
{
    const float p[8] = {0.05f, 0.2f, 0.1f, 0.15f, 0.05f, 0.25f, 0.1f, 0.1f};
    StandardRandomManager rng;
    rng.state += uint64_t(9);
    std::vector<double> counts(8, 0.0), probs(p, p + 8);
    for (int k = 0; k < 200000; ++k) counts[chooseMediumChannel(p, float(rng.nextDouble()))] += 1.0;
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), kP);
    // u equal to a running sum does not choose that channel.
    EXPECT_EQ(chooseMediumChannel(p, 0.05f), 1u);
    EXPECT_EQ(chooseMediumChannel(p, 0.0f), 0u);
    EXPECT_EQ(chooseMediumChannel(p, 0.9999f), 7u);
    const float zero[8] = {};
    EXPECT_EQ(chooseMediumChannel(zero, 0.5f), 7u);
}

TEST(LegacySegments, LightRaysEscapeGreyMediaAndFullArraysEnd)
{
    World w;
    w.build();
    PathScene ps = w.paths();
    Tree t;
    StandardRandomManager rng;
    float e[8];
    std::fill(e, e + 8, 2.0f);
    MediumSlot medium;
    medium.extinction = e;
    medium.scattering = e;
    PathVertex& root = t.root();
    root.kind = PathVertex::kMedium;
    root.depth = 1;
    RayRecord r = rayAlong(root, {1, 0, 0});
    r.setMedium(medium);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(traceLightSegment(ps, t.tree, root, rng, r), nullptr);
    EXPECT_EQ(t.tree.vertexCount, 1u);
    // A full array: the scratch vertex stands in while its depth allows, -1 ends the branch.
    root.depth = 2;
    r.setMedium(MediumSlot());
    t.tree.vertexCount = SubPath::kVertices;
    EXPECT_EQ(traceCameraSegment(ps, t.tree, root, rng, r), nullptr);
    t.tree.scratch.depth = 6;
    PathVertex* v = traceCameraSegment(ps, t.tree, root, rng, r);
    EXPECT_EQ(v, &t.tree.scratch);
    EXPECT_EQ(root.childCount, 0u);
    EXPECT_EQ(t.tree.scratch.depth, 6u);
}

// ---- Connection lobes ---------------------------------------------------------------------------

TEST(LegacyConnectionLobes, ListsFlagsAndFilteredEntries)
{
    LobeMaterial m;
    m.value.pdf = 0.5;
    std::fill(m.value.weight, m.value.weight + 8, 0.5e-6f / 8.0f); // sums to 5e-7
    std::fill(m.value.weightReverse, m.value.weightReverse + 8, 1.0f);
    LobeRig r(m);
    r.v.lobeRoughness = 0.95f;
    Connection c;
    c.from = &r.v;
    c.direction = c.unitDirection = {0, 0, 1};
    evaluateLightConnectionLobes(c);
    ASSERT_EQ(c.fromLobes.count, 1u);
    EXPECT_EQ(c.fromLobes.entries[0].pdf, 0.0); // keeps its place with value 0
    EXPECT_EQ(c.fromLobes.flagC, 1);
    PathVertex medium = r.v;
    medium.kind = PathVertex::kMedium;
    c.from = &medium;
    evaluateLightConnectionLobes(c);
    EXPECT_EQ(c.fromLobes.count, 0u);
    std::fill(m.value.weight, m.value.weight + 8, 1.0f);
    // A surface reached from a grey medium vertex takes its light connection (its emitter hits
    // are weighed beside direct lighting).
    PathVertex afterMedium = r.v;
    afterMedium.ray.parent = &medium;
    afterMedium.ray.chromatic = 0;
    c.from = &afterMedium;
    evaluateLightConnectionLobes(c);
    ASSERT_EQ(c.fromLobes.count, 1u);
    EXPECT_EQ(c.fromLobes.entries[0].pdf, 0.5);
    c.to = &r.v;
    c.kind = Connection::CameraLens;
    evaluateCameraConnectionLobes(c);
    EXPECT_EQ(c.toLobes.flagA, 1);
    EXPECT_EQ(c.toLobes.flagC, 1);
    ASSERT_EQ(c.toLobes.count, 1u);
    EXPECT_EQ(c.toLobes.entries[0].pdf, 0.5);
    // The phase lobe of a medium vertex is the Schlick function, its roughness |g|.
    float sca[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    medium.ray.mediumAnisotropy = -0.3f;
    medium.ray.mediumScattering = sca;
    medium.ray.direction = unit({0, 1, 1});
    c.from = &medium;
    c.to = &r.v;
    c.unitDirection = unit({1, 0, 1});
    evaluateVertexConnectionLobes(c);
    ASSERT_EQ(c.fromLobes.count, 1u);
    EXPECT_FLOAT_EQ(c.fromLobes.entries[0].roughness, 0.3f);
    EXPECT_DOUBLE_EQ(
        c.fromLobes.entries[0].pdf, schlickPhaseFunction(c.unitDirection, medium.ray.direction, -0.3f));
    EXPECT_EQ(c.fromLobes.entries[0].weight[7], 0.8f);
}

TEST(LegacyConnectionLobes, AWhiteFurnaceForTheMaterialAndPhaseLobes)
{
    // Uniform directions: the mean of value x weight over the uniform density is the albedo of a
    // white Lambert lobe (1 over the hemisphere), and the mean of the phase value over the uniform
    // sphere density is 1.
    MaterialLambert white(hv::didod_sdk::Node(), {1, 1, 1});
    LobeRig r(white);
    r.v.ray.direction = unit({0.2, -0.3, -1.0});
    PathVertex medium = r.v;
    medium.kind = PathVertex::kMedium;
    float sca[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    medium.ray.mediumScattering = sca;
    medium.ray.mediumAnisotropy = 0.6f;
    StandardRandomManager rng;
    rng.state += uint64_t(21);
    const int n = 200000;
    double lobe = 0.0, lobe2 = 0.0, phase = 0.0, phase2 = 0.0;
    for (int k = 0; k < n; ++k) {
        const double3 d = sphereDirection(rng.nextDouble(), rng.nextDouble());
        Connection c;
        c.from = &medium;
        c.to = &r.v;
        c.unitDirection = -d; // b sees -unitDirection: d
        evaluateVertexConnectionLobes(c);
        const double inv = 4.0 * hv::math::kPi;
        const double lv
            = c.toLobes.count ? c.toLobes.entries[0].pdf * c.toLobes.entries[0].weight[0] * inv : 0.0;
        const double pv = c.fromLobes.count ? c.fromLobes.entries[0].pdf * inv : 0.0;
        lobe += lv;
        lobe2 += lv * lv;
        phase += pv;
        phase2 += pv * pv;
    }
    auto check = [n](double s, double s2) {
        const double mean = s / n, var = s2 / n - mean * mean;
        EXPECT_NEAR(mean, 1.0, 5.0 * std::sqrt(var / n));
    };
    check(lobe, lobe2);
    check(phase, phase2);
}

// ---- Bounce budget and caustic weights --------------------------------------------------------

namespace {

// A hand-built path: vertices[0] the root of the given kind, then one vertex per roughness, each
// reached by a ray of that lobe roughness over a segment of length 1, on a material whose
// roughness in the lobes' measure (0 diffuse, 1 mirror) is `materialMeasure`.
struct Chain {
    std::vector<PathVertex> v;
    Chain(uint8_t rootKind, std::initializer_list<float> roughness, float materialMeasure = 0.0f)
    {
        v.resize(roughness.size() + 1);
        mat.roughness = 1.0f - materialMeasure;
        v[0].kind = rootKind;
        v[0].depth = 1;
        size_t k = 1;
        for (float r : roughness) {
            v[k].kind = PathVertex::kSurface;
            v[k].ray.parent = &v[k - 1];
            v[k].ray.lobeRoughness = r;
            v[k].distance = 1.0;
            v[k].material = &mat;
            v[k].depth = uint32_t(k + 1);
            v[k].geometricNormal = {0, 0, 1};
            v[k].ray.direction = {0, 0, -1};
            ++k;
        }
    }
    PathVertex& last() { return v.back(); }
    MaterialLambert mat;
};

} // namespace

TEST(LegacyCaustics, BounceBudgets)
{
    CausticSettings s;
    Chain light(PathVertex::kEmitter, {0.2f, 0.9f});
    EXPECT_EQ(bounceBudgetWeight(light.last(), s, 5000.0f, 5000.0f, 0.3f), 1.0f); // 1024: no walk
    s.maxRough = 2;
    s.maxGlossy = 10;
    EXPECT_EQ(bounceBudgetWeight(light.last(), s, 3.0f, 0.0f, -1.0f), 0.0f);
    Chain direct(PathVertex::kEmitter, {0.9f}); // glossy only on the way: nothing more counts
    EXPECT_FLOAT_EQ(bounceBudgetWeight(direct.last(), s, 2.5f, 0.0f, -1.0f), 0.75f);
    // Counting on the way: one rough bounce more reaches t = 1.
    Chain rough(PathVertex::kEmitter, {0.9f, 0.2f});
    EXPECT_EQ(bounceBudgetWeight(rough.last(), s, 2.0f, 0.0f, -1.0f), 0.0f);
    EXPECT_FLOAT_EQ(bounceBudgetWeight(rough.last(), s, 1.5f, 0.0f, -1.0f), 0.75f);
    EXPECT_FLOAT_EQ(roughShare(0.65f), 0.5f);
    EXPECT_FLOAT_EQ(glossyShare(0.65f), 0.5f);
    EXPECT_EQ(roughShare(-1.0f), 1.0f);
}

TEST(LegacyCaustics, ComplexityWeightsAgainstTheExactPowerOfTwo)
{
    struct Case {
        float s, c;
    } cases[] = {
        {3.3256357f, 0.01f}, {6.6398406f, 0.01f}, {3.3256357f, 1.0f}, {6.6398406f, 1.0f}, {3.3256357f, 0.5f}};
    for (const Case& k : cases) {
        const double e = -((1.0 - k.c) * k.s + k.c * 13.292102);
        const double exact = std::exp2(e);
        const double rho = causticRho(k.s, k.c);
        // The quadratic stands for 2^phi within 2.5e-3 of it (relative); within 1e-3 absolute.
        EXPECT_NEAR(rho, exact, 2.6e-3 * exact) << k.s << " " << k.c;
        EXPECT_NEAR(rho, exact, 1e-3) << k.s << " " << k.c;
        EXPECT_EQ(causticComplexityWeight(rho / 2.0, k.s, k.c), 0.0f);
        EXPECT_EQ(causticComplexityWeight(2.0 * rho, k.s, k.c), 1.0f);
        EXPECT_NEAR(causticComplexityWeight(1.25 * rho, k.s, k.c), 0.5, 1e-6);
    }
    EXPECT_NEAR(causticRho(3.3256357f, 0.01f), 0.09314, 1e-5);
    EXPECT_NEAR(causticRho(3.3256357f, 1.0f), 9.98e-5, 1e-7);
    EXPECT_NEAR(causticRho(6.6398406f, 1.0f), 9.98e-5, 1e-7);
    EXPECT_EQ(CausticSettings::from(1024, 1024, "none", 0).complexity, 0.01f);
    EXPECT_EQ(CausticSettings::from(1024, 1024, "all", 250).complexity, 1.0f);
    EXPECT_EQ(CausticSettings::from(1024, 1024, "all", 250).mode, uint32_t(CausticSettings::DirectIndirect));
}

TEST(LegacyCaustics, ModesOnHandBuiltChains)
{
    // Camera root, a glossy bounce (0.9), then a rough vertex reached by a rough lobe (0.3): the emitter
    // hit after it sees a glossy chain that ended at a rougher vertex.
    struct Case {
        const char* mode;
        std::initializer_list<float> chain;
        float expected;
    } cases[] = {
        {"none", {-1.0f, 0.3f, 0.9f}, 0.0f},
        {"onlyDirect", {-1.0f, 0.3f, 0.9f}, 1.0f},       // no roughness factor after the chain
        {"onlyDirect", {-1.0f, 0.3f, 0.3f, 0.9f}, 0.0f}, // a factor recorded after it
        {"none", {-1.0f, 0.9f, 0.3f}, 1.0f},             // rough before the emitter: no caustic
        {"complexityBased", {-1.0f, 0.9f, 0.95f}, 1.0f}, // never left the glossy chain
    };
    for (const Case& k : cases) {
        Chain c(PathVertex::kCameraRoot, k.chain);
        c.last().kind = PathVertex::kEmitter;
        const CausticSettings s = CausticSettings::from(1024, 1024, k.mode, 1);
        CausticChain chain;
        EXPECT_EQ(causticWeight(chain, c.last(), 0, 1.0, s), k.expected) << k.mode;
    }
    // Complexity-based with case 1: 1 - (1 - w) x blend, w from f = x / length^2.
    Chain c(PathVertex::kCameraRoot, {-1.0f, 0.3f, 0.9f});
    const CausticSettings s = CausticSettings::from(1024, 1024, "complexityBased", 1);
    CausticChain chain;
    const double rho = causticRho(6.6398406f, 0.01f);
    const float w = causticWeight(chain, c.last(), 1, 4.0 * 1.25 * rho, s); // f = x / 2^2
    EXPECT_EQ(chain.state, 2);
    EXPECT_DOUBLE_EQ(chain.length, 2.0);
    EXPECT_FLOAT_EQ(chain.blend, 1.0f);
    EXPECT_NEAR(w, 0.5, 1e-6);
    // Splats: state 1 with x >= 0.85 counts fully; state 2 by mode.
    PathVertex lv;
    lv.ray.caustic.state = 2;
    lv.ray.caustic.factor = -1.0f;
    EXPECT_EQ(causticSplatFactor(lv, -1.0f, CausticSettings::from(1024, 1024, "onlyDirect", 1)), 1.0f);
    EXPECT_EQ(causticSplatFactor(lv, 0.5f, CausticSettings::from(1024, 1024, "onlyDirect", 1)), 0.0f);
    EXPECT_EQ(causticSplatFactor(lv, 0.5f, CausticSettings::from(1024, 1024, "none", 1)), 0.0f);
    lv.ray.caustic.state = 1;
    EXPECT_EQ(causticSplatFactor(lv, 0.9f, CausticSettings::from(1024, 1024, "none", 1)), 1.0f);
}

TEST(LegacyCaustics, PhotonCoveredPaths)
{
    // A rough lobe (0.3) leaving a rough vertex reached through a glossy reflection: covered.
    Chain covered(PathVertex::kCameraRoot, {0.9f, 0.3f, 0.95f}, 0.4f);
    covered.v[1].flags = PathVertex::kGlossySameMedium;
    EXPECT_TRUE(isPhotonCoveredPath(covered.last()));
    // The same without the gather flag, or on a glossy material, or from a medium vertex: not.
    Chain noFlag(PathVertex::kCameraRoot, {0.9f, 0.3f, 0.95f}, 0.4f);
    EXPECT_FALSE(isPhotonCoveredPath(noFlag.last()));
    Chain glossyMaterial(PathVertex::kCameraRoot, {0.9f, 0.3f, 0.95f}, 0.9f);
    glossyMaterial.v[1].flags = PathVertex::kGlossySameMedium;
    EXPECT_FALSE(isPhotonCoveredPath(glossyMaterial.last()));
    Chain medium(PathVertex::kCameraRoot, {0.9f, 0.3f, 0.95f}, 0.4f);
    medium.v[1].flags = PathVertex::kGlossySameMedium;
    medium.v[1].kind = PathVertex::kMedium;
    EXPECT_FALSE(isPhotonCoveredPath(medium.last()));
    // Mode directIndirect: covered paths get 0, the others 1.
    const CausticSettings s = CausticSettings::from(1024, 1024, "directIndirect", 1);
    CausticChain chain;
    EXPECT_EQ(causticWeight(chain, covered.last(), 0, 1.0, s), 0.0f);
    EXPECT_EQ(causticWeight(chain, noFlag.last(), 0, 1.0, s), 1.0f);
}

// An emitter hit whose camera path left a gathering vertex p along a rough lobe and then crossed
// glossy vertices to the emitter is left to the gather exactly when the light tree, following the same
// lobes from the emitter, deposits a photon at p; a connection from p to the last glossy vertex is
// skipped by the same rule.
TEST(LegacyCaustics, PathsLeftToTheGatherAreThoseWhosePhotonIsDeposited)
{
    MaterialLambert rough, glossy;
    rough.roughness = 0.6f;
    glossy.roughness = 0.001f;
    // The lobes of the glossy vertices between p and the emitter, p's side first.
    const std::vector<std::vector<float>> chains {
        {0.999f}, {0.8f}, {0.9f, 0.9f}, {0.9f, 0.9f, 0.9f}, {0.87f, 0.95f}, {0.84f, 0.999f}, {0.9f, 0.5f}};
    int deposits = 0;
    for (const auto& g : chains) {
        const size_t m = g.size();
        // Camera side: root, p (reached along a glossy lobe), the glossy vertices, the emitter.
        std::vector<PathVertex> v(m + 3);
        for (size_t k = 0; k < v.size(); ++k) {
            v[k].kind = k == 0 ? PathVertex::kCameraRoot : PathVertex::kSurface;
            v[k].depth = uint32_t(k + 1);
            v[k].material = k == 1 ? static_cast<const Material*>(&rough) : &glossy;
            if (k) v[k].ray.parent = &v[k - 1];
        }
        v[1].ray.lobeRoughness = 0.9f;
        v[1].flags = PathVertex::kGlossySameMedium;
        v[2].ray.lobeRoughness = 0.3f;
        for (size_t i = 0; i < m; ++i) v[i + 3].ray.lobeRoughness = g[i];
        v.back().kind = PathVertex::kEmitter;
        // Light side: the emitter, then the glossy vertices from its side, each adding its lobe.
        std::vector<PathVertex> light(m + 1);
        for (size_t k = 0; k <= m; ++k) {
            light[k].depth = uint32_t(k + 1);
            light[k].kind = k == 0 ? PathVertex::kEmitter : PathVertex::kSurface;
            light[k].material = &glossy;
            light[k].lobeRoughness
                = k == 0 ? -1.0f : pathLobeRoughness(light[k - 1], k == 1 ? -1.0f : g[m - k + 1]);
            if (k) light[k].ray.parent = &light[k - 1];
        }
        const float atP = pathLobeRoughness(light[m], g[0]);
        const bool deposited = isPhotonSurface(atP, &rough);
        deposits += deposited;
        SCOPED_TRACE(
            ::testing::Message() << "chain of " << m << " from " << g[0] << ", deposit lobe " << atP);
        EXPECT_EQ(isPhotonCoveredPath(v.back()), deposited);
        EXPECT_EQ(isPhotonCoveredConnection(v[1], light[m], g[0], 16), deposited);
        // Not when the whole path cannot fit within the depth limit.
        EXPECT_FALSE(isPhotonCoveredConnection(v[1], light[m], g[0], uint32_t(m) + 1));
    }
    // Both verdicts occur.
    EXPECT_GT(deposits, 0);
    EXPECT_LT(deposits, int(chains.size()));
}

// A light path from an emitter through two glossy vertices to a receiver y, then by a lobe of y and a
// reflection at q to a rough vertex v: a camera path from the lens to v that walks back along it
// reaches y along q's reflection and takes y's light from the photon map when that reflection is
// glossy, y is rough, y's light came along glossy lobes only and y lies within the depth limit (for
// its deposit as for the gather).
TEST(LegacyCaustics, PhotonCoveredLightPaths)
{
    MaterialLambert rough, glossy;
    glossy.roughness = 0.001f;
    const struct {
        const char* what;
        float reflection, yPath; // the lobe at q; y's path roughness (its light's lobes)
        const Material* y;
        uint32_t maxDepth;
        bool covered;
    } rows[] = {{"a caustic seen in a glossy reflection", 0.999f, 0.999f, &rough, 16, true},
        {"seen after a rough bounce", 0.5f, 0.999f, &rough, 16, false},
        {"on a glossy receiver", 0.999f, 0.999f, &glossy, 16, false},
        {"light that came along a rough lobe", 0.999f, 0.3f, &rough, 16, false},
        {"at the depth limit", 0.999f, 0.999f, &rough, 5, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PathVertex v[6];
        const Material* materials[6] = {nullptr, &glossy, &glossy, row.y, &glossy, &rough};
        const float lobes[6] = {0.0f, 0.0f, 0.999f, 0.999f, 0.0f, row.reflection}; // of each ray
        const float paths[6] = {-1.0f, -1.0f, 0.999f, row.yPath, 0.2f, 0.2f};
        for (int k = 0; k < 6; ++k) {
            v[k].kind = k == 0 ? PathVertex::kEmitter : PathVertex::kSurface;
            v[k].depth = uint32_t(k + 1);
            v[k].material = materials[k];
            v[k].lobeRoughness = paths[k];
            v[k].ray.lobeRoughness = lobes[k];
            v[k].ray.parent = k ? &v[k - 1] : nullptr;
        }
        // Splatted to the lens along v's rough lobe.
        EXPECT_EQ(isPhotonCoveredLightPath(v[5], -1.0f, 0.0f, 2, row.maxDepth), row.covered);
        // Connected from a camera vertex of depth 2 to q, q's lobe toward it rough: y is one deeper.
        EXPECT_EQ(isPhotonCoveredLightPath(v[4], 0.0f, row.reflection, 3, row.maxDepth), row.covered);
    }
}
