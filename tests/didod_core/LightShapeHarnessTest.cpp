// One harness over the planar light shapes (disk, regular polygons, rectangle near and far,
// triangle lists near and far, mesh faces) and the point shapes: the histogram of sampled points
// against the density each shape states (chi-square, fixed seeds), the density sampleAreaPdf gives
// every sampled point, and the stated densities integrated over the shape (or the solid angle it
// subtends) by a quadrature made here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "MeshTestKit.h"
#include "SamplingStats.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/EmitterRecord.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/PointSurface.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "hv_core/random/PcgRng.h"

namespace {

using namespace hv::didod;

// A planar light shape in its object plane z = 0, placed by a transform, seen from a receiver.
struct PlanarCase {
    const char* name;
    std::function<std::unique_ptr<Surface>()> make;
    float extent;                         // the shape lies inside [-extent, extent]^2
    std::function<int(float2)> elementAt; // -1 outside the shape
    double transform[4][4];
    float3 receiver;
};

struct Placed {
    std::unique_ptr<Surface> surface;
    Instance instance;
    EmitterRecord record;
};

void place(Placed& p, const PlanarCase& c)
{
    p.surface = c.make();
    p.instance.init(p.surface.get(), c.transform, nullptr, ElementMaterialMap {}, 0);
    p.instance.lightRecord = &p.record;
    p.record.instance = &p.instance;
    p.surface->computeAreas(p.instance);
    p.surface->prepareLightShape(p.instance);
}

ShadingPoint receiverAt(float3 r, float3 towards)
{
    ShadingPoint sp;
    sp.position = sp.frontPoint = sp.backPoint = r;
    sp.geometricNormal = sp.shadingNormal = normalizeRefined(towards - r);
    return sp;
}

constexpr uint32_t kBothSides = AreaSample::FrontAllowed | AreaSample::BackAllowed;

// The measure of a small piece dA of the shape at world point q with world normal n: dA itself for
// area densities, dA |cos| / d^2 for solid-angle densities.
double measure(bool area, double dA, float3 q, float3 n, float3 r)
{
    if (area) return dA;
    const float3 d = q - r;
    const double d2 = dot(d, d);
    return dA * std::fabs(dot(n, d)) / (std::sqrt(d2) * d2);
}

void runPlanar(const PlanarCase& c)
{
    SCOPED_TRACE(c.name);
    Placed p;
    place(p, c);
    const float3 centre = transformPoint(p.instance.transformF, float3 {0, 0, 0});
    const ShadingPoint rec = receiverAt(c.receiver, centre);
    const float3 lightNormal = p.instance.normalZ;
    // World area of an object-plane piece: |det| of the transform's x and y columns.
    const double3 ex = transformVector(p.instance.transform, double3 {1, 0, 0});
    const double3 ey = transformVector(p.instance.transform, double3 {0, 1, 0});
    const double areaScale = length(cross(ex, ey));

    const int G = 8, S = 128;
    const float cell = 2.0f * c.extent / G;
    auto cellOf = [&](float2 xy) {
        const int i = std::min(G - 1, std::max(0, int((xy.x + c.extent) / cell)));
        const int j = std::min(G - 1, std::max(0, int((xy.y + c.extent) / cell)));
        return j * G + i;
    };

    // Sampling: densities stated by the samples and by sampleAreaPdf agree.
    hv::PcgRng rng(20261219, 1);
    const int N = 60000;
    std::vector<double> counts(G * G, 0.0);
    std::vector<int> measureOfElement(256, -1); // 1 area, 0 solid angle, -1 unseen
    std::vector<double> densityOfElement(256, 0.0);
    int refused = 0;
    for (int k = 0; k < N; ++k) {
        AreaSample s;
        s.light = &p.instance;
        s.flags = kBothSides;
        if (!p.surface->sampleArea(s, rec, rng.uniformFloat(), {rng.uniformFloat(), rng.uniformFloat()})) {
            ++refused;
            continue;
        }
        const float3 l = transformPoint(p.instance.inverseF, s.position);
        ASSERT_NEAR(l.z, 0.0f, 1e-4f);
        const float2 xy {l.x, l.y};
        const int e = c.elementAt(xy);
        ASSERT_GE(e, 0) << "sample outside the shape at " << xy.x << ", " << xy.y;
        counts[cellOf(xy)] += 1.0;
        const bool area = s.flags & AreaSample::ShapeSample;
        if (measureOfElement[e] < 0) {
            measureOfElement[e] = area ? 1 : 0;
            densityOfElement[e] = s.value;
        }
        EXPECT_EQ(measureOfElement[e], area ? 1 : 0);
        EXPECT_NEAR(s.value, densityOfElement[e], 1e-4 * densityOfElement[e]);
        LightHit h;
        h.instance = &p.instance;
        h.position = c.receiver;
        h.normal = rec.geometricNormal;
        h.element = s.element;
        h.flags = kBothSides;
        ASSERT_TRUE(p.surface->sampleAreaPdf(h));
        EXPECT_NEAR(h.density, s.value, 2e-4 * s.value);
        EXPECT_EQ(bool(h.flags & AreaSample::ShapeSample), area);
    }
    EXPECT_EQ(refused, 0);

    // Quadrature of the stated densities, cell by cell.
    std::vector<double> probs(G * G, 0.0);
    double total = 0.0;
    const float sub = cell / S;
    for (int j = 0; j < G * S; ++j)
        for (int i = 0; i < G * S; ++i) {
            const float2 xy {-c.extent + (i + 0.5f) * sub, -c.extent + (j + 0.5f) * sub};
            const int e = c.elementAt(xy);
            if (e < 0 || measureOfElement[e] < 0) continue;
            const float3 q = transformPoint(p.instance.transformF, float3 {xy.x, xy.y, 0});
            const double m
                = measure(measureOfElement[e] == 1, areaScale * sub * sub, q, lightNormal, c.receiver);
            probs[cellOf(xy)] += densityOfElement[e] * m;
            total += densityOfElement[e] * m;
        }
    EXPECT_NEAR(total, 1.0, 0.01);
    // Cells with few expected samples go together.
    std::vector<double> obs, exp;
    double restObs = 0, restExp = 0;
    for (int k = 0; k < G * G; ++k) {
        if (probs[k] * N < 50) {
            restObs += counts[k];
            restExp += probs[k];
        } else {
            obs.push_back(counts[k]);
            exp.push_back(probs[k]);
        }
    }
    obs.push_back(restObs);
    exp.push_back(restExp);
    double sum = 0;
    for (double e : exp) sum += e;
    for (double& e : exp) e /= sum;
    EXPECT_GT(sampling_stats::chiSquareP(obs, exp), 1e-4);
    if (::testing::Test::HasFailure())
        for (int k = 0; k < G * G; ++k)
            if (counts[k] > 0 || probs[k] > 0) printf("cell %d: %g vs %g\n", k, counts[k], probs[k] * N);
}

const double kPlaced[4][4] = {{2, 0, 0, 1}, {0, 2, 0, -1}, {0, 0, 2, 3}, {0, 0, 0, 1}};
const double kTilted[4][4] = {{1, 0, 0, 0}, {0, 0.8, -0.6, 0}, {0, 0.6, 0.8, 0}, {0, 0, 0, 1}};
const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

int insideRegularPolygon(float2 xy, uint32_t n, float r)
{
    if (n < 3) return xy.x * xy.x + xy.y * xy.y <= r * r ? 0 : -1;
    for (uint32_t k = 0; k < n; ++k) {
        const float a0 = 6.2831853f * k / n, a1 = 6.2831853f * (k + 1) / n;
        const float2 c0 {r * std::cos(a0), r * std::sin(a0)}, c1 {r * std::cos(a1), r * std::sin(a1)};
        if ((c1.x - c0.x) * (xy.y - c0.y) - (c1.y - c0.y) * (xy.x - c0.x) < 0.0f) return -1;
    }
    return 0;
}

std::unique_ptr<Surface> polygon(uint32_t n)
{
    auto p = std::make_unique<PolygonalSurface>();
    p->setShape(n, 1.0f);
    return p;
}

// Barycentric containment in the triangles of a mesh's triangle list (object plane z = 0).
int triangleOf(const Mesh& m, float2 xy)
{
    for (uint32_t t = 0; t < m.triangles.size; ++t) {
        const uint3 tr = m.triangles[t];
        const float3 a = m.points[tr.x], b = m.points[tr.y], c = m.points[tr.z];
        const float d = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        const float u = ((xy.x - a.x) * (c.y - a.y) - (c.x - a.x) * (xy.y - a.y)) / d;
        const float v = ((b.x - a.x) * (xy.y - a.y) - (xy.x - a.x) * (b.y - a.y)) / d;
        if (u >= -1e-4f && v >= -1e-4f && u + v <= 1.0001f) return int(t);
    }
    return -1;
}

// Three triangles of different sizes in z = 0.
std::shared_ptr<Mesh> smallList()
{
    auto m = std::make_shared<Mesh>();
    meshkit::setPoints(*m,
        {{-1, -1, 0}, {0.2f, -1, 0}, {-1, 0.5f, 0}, {0.3f, -0.8f, 0}, {1, -0.8f, 0}, {0.6f, 0.9f, 0},
            {-0.9f, 0.7f, 0}, {0.2f, 0.7f, 0}, {-0.9f, 1, 0}});
    m->triangles.allocate(3);
    m->triangles[0] = {0, 1, 2};
    m->triangles[1] = {3, 4, 5};
    m->triangles[2] = {6, 7, 8};
    return m;
}

// 6 x 7 x 2 = 84 triangles over [-1, 1]^2: more than a small list.
std::shared_ptr<Mesh> largeList()
{
    auto m = std::make_shared<Mesh>();
    const int nx = 6, ny = 7;
    m->points.allocate((nx + 1) * (ny + 1));
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m->points[j * (nx + 1) + i] = {-1.0f + 2.0f * i / nx, -1.0f + 2.0f * j / ny, 0};
    m->triangles.allocate(2 * nx * ny);
    int t = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const uint32_t a = j * (nx + 1) + i;
            m->triangles[t++] = {a, a + 1, a + nx + 2};
            m->triangles[t++] = {a, a + nx + 2, a + nx + 1};
        }
    return m;
}

// Two faces of areas 1 and 3 (a unit square and a 1 x 3 rectangle beside it), inside [-2, 2]^2.
std::shared_ptr<Mesh> twoFaces()
{
    auto m = std::make_shared<Mesh>();
    meshkit::setPoints(*m,
        {{-2, -1, 0}, {-1, -1, 0}, {-1, 0, 0}, {-2, 0, 0}, {0, -1.5f, 0}, {1, -1.5f, 0}, {1, 1.5f, 0},
            {0, 1.5f, 0}});
    meshkit::setFaces(*m, {{0, 1, 2, 3}, {4, 5, 6, 7}});
    return m;
}

int faceOf(float2 xy)
{
    if (xy.x >= -2 && xy.x <= -1 && xy.y >= -1 && xy.y <= 0) return 0;
    if (xy.x >= 0 && xy.x <= 1 && xy.y >= -1.5f && xy.y <= 1.5f) return 1;
    return -1;
}

template <class M>
std::function<std::unique_ptr<Surface>()> meshMaker(std::shared_ptr<Mesh> (*source)())
{
    return [source] {
        auto src = source();
        auto m = std::make_unique<Mesh>();
        m->points = src->points;
        m->polygons = src->polygons;
        m->triangles = src->triangles;
        return std::unique_ptr<Surface>(std::move(m));
    };
}

TEST(LightShapeHarness, SampledPointsFollowTheStatedDensityInItsMeasure)
{
    const auto small = smallList();
    const auto large = largeList();
    std::vector<PlanarCase> cases;
    auto add
        = [&](const char* name, auto make, float extent, auto elementAt, const double(&m)[4][4], float3 r) {
              PlanarCase c {name, make, extent, elementAt, {}, r};
              std::copy(&m[0][0], &m[0][0] + 16, &c.transform[0][0]);
              cases.push_back(c);
          };
    add(
        "disk",
        [] {
            auto d = std::make_unique<DiskSurface>();
            d->setRadius(1.0f);
            return std::unique_ptr<Surface>(std::move(d));
        },
        1.0f, [](float2 xy) { return xy.x * xy.x + xy.y * xy.y <= 1.0f ? 0 : -1; }, kPlaced,
        float3 {1, -1, 13});
    for (uint32_t n : {2u, 3u, 4u, 5u, 6u})
        add(
            n == 2       ? "polygon 2"
                : n == 3 ? "polygon 3"
                : n == 4 ? "polygon 4"
                : n == 5 ? "polygon 5"
                         : "polygon 6",
            [n] { return polygon(n); }, 1.0f, [n](float2 xy) { return insideRegularPolygon(xy, n, 1.0f); },
            kTilted, float3 {0.2f, -3, 4});
    auto rect = [] {
        auto q = std::make_unique<QuadSurface>();
        q->setSize(2.0f, 1.0f);
        return std::unique_ptr<Surface>(std::move(q));
    };
    auto inRect = [](float2 xy) { return std::fabs(xy.x) <= 1.0f && std::fabs(xy.y) <= 0.5f ? 0 : -1; };
    add("rectangle far", rect, 1.0f, inRect, kTilted, float3 {0.5f, -12, 16});
    add("rectangle near", rect, 1.0f, inRect, kTilted, float3 {0.3f, -0.2f, 0.5f});
    add(
        "triangle list near", meshMaker<Mesh>(smallList), 1.0f,
        [small](float2 xy) { return triangleOf(*small, xy); }, kIdentity, float3 {-0.5f, -0.5f, 0.4f});
    add(
        "triangle list far", meshMaker<Mesh>(smallList), 1.0f,
        [small](float2 xy) { return triangleOf(*small, xy); }, kIdentity, float3 {0.1f, 0.3f, 40});
    add(
        "large triangle list", meshMaker<Mesh>(largeList), 1.0f,
        [large](float2 xy) { return triangleOf(*large, xy); }, kIdentity, float3 {0.1f, 0.3f, 0.5f});
    add("mesh faces", meshMaker<Mesh>(twoFaces), 2.0f, faceOf, kIdentity, float3 {0, 0, 0.3f});
    for (const PlanarCase& c : cases) runPlanar(c);
}

TEST(LightShapeHarness, PointShapesSampleTheirPositionWithDensityOne)
{
    const double m[4][4] = {{1, 0, 0, 2}, {0, 1, 0, 3}, {0, 0, 1, 4}, {0, 0, 0, 1}};
    PointSurface point;
    Instance inst;
    inst.init(&point, m, nullptr, ElementMaterialMap {}, 0);
    EmitterRecord rec;
    inst.lightRecord = &rec;
    point.computeAreas(inst);
    EXPECT_EQ(rec.lightShape.totalArea, 0.0f);
    EXPECT_TRUE(point.isPointShape());
    const ShadingPoint sp = receiverAt({2, 3, 0}, {2, 3, 4});
    AreaSample s;
    s.light = &inst;
    s.flags = kBothSides;
    ASSERT_TRUE(point.sampleArea(s, sp, 0.3f, {0.1f, 0.7f}));
    EXPECT_EQ(s.position, (float3 {2, 3, 4}));
    EXPECT_EQ(s.value, 1.0f);
    EXPECT_NEAR(s.distance, 4.0f, 1e-6f);
    LightHit h;
    h.instance = &inst;
    ASSERT_TRUE(point.sampleAreaPdf(h));
    EXPECT_EQ(h.density, 1.0f);
    // The emitted directions of samplePoint are uniform on the sphere: (0, 0) gives +z, u2 = 1 gives -z.
    EmitterSample e;
    point.samplePoint(e, inst, 0, {0, 0});
    EXPECT_EQ(e.normal, (float3 {0, 0, 1}));
    point.samplePoint(e, inst, 0, {0.3f, 1});
    EXPECT_NEAR(e.normal.z, -1.0f, 1e-6f);
    // A chi-square of the emitted z: uniform on [-1, 1] for directions uniform on the sphere.
    hv::PcgRng rng(5, 1);
    std::vector<double> counts(10, 0.0), probs(10, 0.1);
    for (int k = 0; k < 20000; ++k) {
        point.samplePoint(e, inst, 0, {rng.uniformFloat(), rng.uniformFloat()});
        counts[std::min(9, int((e.normal.z + 1.0f) * 5.0f))] += 1;
    }
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
    // A reference at the light itself is refused.
    e.position = {2, 3, 4};
    EXPECT_FALSE(point.samplePointFrom(e, inst, nullptr, true, false, 0, {0, 0}, 0));

    // A direction 100 back along its axis.
    VectorSurface dir;
    Instance di;
    di.init(&dir, kIdentity, nullptr, ElementMaterialMap {}, 0);
    e.position = {1, 2, 3};
    ASSERT_TRUE(dir.samplePointFrom(e, di, nullptr, true, false, 0, {0, 0}, 100.0));
    EXPECT_NEAR(e.position.z, 3.0 - 100.0, 1e-9);
    EXPECT_EQ(e.normal, (float3 {0, 0, 1}));
    UvSet uv;
    dir.hitUvs(uv, 0, {1, 0, 0}, {});
    EXPECT_EQ(uv.uv[0], (float2 {1.0f, 0.5f}));
}

} // namespace
