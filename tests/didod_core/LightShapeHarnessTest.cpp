// One harness over the planar light shapes (disk, regular polygons, rectangle near and far,
// triangle lists near and far, mesh faces), the solid shapes (sphere, cylinder, bevelled box) and
// the point shapes: the histogram of sampled points
// against the density each shape states (chi-square, fixed seeds), the density sampleAreaPdf gives
// every sampled point, and the stated densities integrated over the shape (or the solid angle it
// subtends) by a quadrature made here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "tests/didod_core/MeshTestKit.h"
#include "tests/didod_core/SamplingStats.h"
#include "didod/core/raytrace/AreaSample.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/surfaces/BevelBoxSurface.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/PointSurface.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"
#include "didod/core/surfaces/SphereSurface.h"
#include "didod/core/surfaces/SurfaceMath.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/math/Constants.h"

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

// The cell of an object-plane point on the G x G grid over [-extent, extent]^2.
struct PlanarGrid {
    static constexpr int G = 8;
    float extent;
    float cell() const { return 2.0f * extent / G; }
    int cellOf(float2 xy) const
    {
        const int i = std::min(G - 1, std::max(0, int((xy.x + extent) / cell())));
        const int j = std::min(G - 1, std::max(0, int((xy.y + extent) / cell())));
        return j * G + i;
    }
};

// The histogram of N sampled points against the stated densities integrated cell by cell (each
// element's density in the measure it was stated in: 1 area, 0 solid angle), and the densities'
// integral over the shape.
void compareWithDensity(const PlanarCase& c, const Instance& instance, const std::vector<double>& counts,
    const std::vector<int>& measureOfElement, const std::vector<double>& densityOfElement, int N)
{
    const PlanarGrid grid {c.extent};
    const int G = PlanarGrid::G, S = 128;
    // World area of an object-plane piece: |det| of the transform's x and y columns.
    const double3 ex = transformVector(instance.transform, double3 {1, 0, 0});
    const double3 ey = transformVector(instance.transform, double3 {0, 1, 0});
    const double areaScale = length(cross(ex, ey));
    std::vector<double> probs(G * G, 0.0);
    double total = 0.0;
    const float sub = grid.cell() / S;
    for (int j = 0; j < G * S; ++j)
        for (int i = 0; i < G * S; ++i) {
            const float2 xy {-c.extent + (i + 0.5f) * sub, -c.extent + (j + 0.5f) * sub};
            const int e = c.elementAt(xy);
            if (e < 0 || measureOfElement[e] < 0) continue;
            const float3 q = transformPoint(instance.transformF, float3 {xy.x, xy.y, 0});
            const double m
                = measure(measureOfElement[e] == 1, areaScale * sub * sub, q, instance.normalZ, c.receiver);
            probs[grid.cellOf(xy)] += densityOfElement[e] * m;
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

void runPlanar(const PlanarCase& c)
{
    SCOPED_TRACE(c.name);
    Placed p;
    place(p, c);
    const float3 centre = transformPoint(p.instance.transformF, float3 {0, 0, 0});
    const ShadingPoint rec = receiverAt(c.receiver, centre);
    const PlanarGrid grid {c.extent};
    const int G = PlanarGrid::G;

    // Sampling from the receiver: densities stated by the samples and by sampleAreaPdf agree.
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
        counts[grid.cellOf(xy)] += 1.0;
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
    compareWithDensity(c, p.instance, counts, measureOfElement, densityOfElement, N);

    // Sampling by area without a receiver: the pdf of each point equals areaPdf and pdfFrom of
    // its element.
    const int M = 30000;
    std::vector<double> areaCounts(G * G, 0.0);
    std::vector<int> areaMeasure(256, -1);
    std::vector<double> areaDensity(256, 0.0);
    for (int k = 0; k < M; ++k) {
        EmitterSample s;
        ASSERT_TRUE(p.surface->samplePoint(
            s, p.instance, rng.uniformFloat(), {rng.uniformFloat(), rng.uniformFloat()}));
        const double3 l = transformPoint(p.instance.inverse, s.position);
        ASSERT_NEAR(l.z, 0.0, 1e-4);
        const float2 xy {float(l.x), float(l.y)};
        const int e = c.elementAt(xy);
        ASSERT_GE(e, 0) << "point outside the shape at " << xy.x << ", " << xy.y;
        areaCounts[grid.cellOf(xy)] += 1.0;
        if (areaMeasure[e] < 0) {
            areaMeasure[e] = 1;
            areaDensity[e] = s.pdf;
        }
        EXPECT_NEAR(s.pdf, areaDensity[e], 1e-5 * areaDensity[e]);
        EXPECT_NEAR(p.surface->areaPdf(s.element, p.instance), s.pdf, 1e-5 * s.pdf);
        EXPECT_NEAR(p.surface->pdfFrom(p.instance, nullptr, s.element), s.pdf, 1e-5 * s.pdf);
    }
    compareWithDensity(c, p.instance, areaCounts, areaMeasure, areaDensity, M);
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

// A closed shape sampled uniformly by area: its surface split into cells whose areas are known in
// closed form, the outward unit normal at a local point of it, and its distance from the surface.
struct SolidCase {
    const char* name;
    std::function<std::unique_ptr<Surface>()> make;
    std::vector<double> cellAreas;      // object space
    std::function<int(double3)> cellOf; // of a local point on the surface
    std::function<double3(double3)> outward;
    std::function<double(double3)> offSurface;
};

// Uniform scale 1.5, a turn about x and a translation: areas scale by 2.25.
const double kSolidPlaced[4][4] = {{1.5, 0, 0, 0.5}, {0, 1.2, -0.9, -1}, {0, 0.9, 1.2, 2}, {0, 0, 0, 1}};
constexpr double kSolidAreaScale = 2.25;

double3 localOf(const Instance& instance, double3 world) { return transformPoint(instance.inverse, world); }

int sectorOf(double x, double y, int n)
{
    const double a = std::atan2(y, x) / (2.0 * hv::math::kPi) + 0.5;
    return std::min(n - 1, std::max(0, int(a * n)));
}

void runSolid(const SolidCase& c)
{
    SCOPED_TRACE(c.name);
    std::unique_ptr<Surface> surface = c.make();
    Instance instance;
    instance.init(surface.get(), kSolidPlaced, nullptr, ElementMaterialMap {}, 0);
    EXPECT_FLOAT_EQ(instance.meanScale, 1.5f);
    EmitterRecord record;
    instance.lightRecord = &record;
    record.instance = &instance;
    surface->computeAreas(instance);
    surface->prepareLightShape(instance);

    double area = 0.0;
    for (double a : c.cellAreas) area += a;
    const double density = 1.0 / (area * kSolidAreaScale);
    // The density stated by the shape integrates to 1 over its world area.
    EXPECT_NEAR(record.lightShape.totalArea * density, 1.0, 1e-5);

    hv::PcgRng rng(20261219, 7);
    const int N = 48000;
    std::vector<double> counts(c.cellAreas.size(), 0.0);
    for (int k = 0; k < N; ++k) {
        const float u0 = rng.uniformFloat();
        const float2 u {rng.uniformFloat(), rng.uniformFloat()};
        EmitterSample s;
        ASSERT_TRUE(surface->samplePoint(s, instance, u0, u));
        const double3 l = localOf(instance, s.position);
        ASSERT_LT(c.offSurface(l), 1e-5) << l.x << ", " << l.y << ", " << l.z;
        const int cell = c.cellOf(l);
        ASSERT_GE(cell, 0);
        counts[cell] += 1.0;
        // The normal is the placed outward normal.
        const double3 n = transformVector(instance.transform, c.outward(l));
        EXPECT_GT(dot(toDouble3(s.normal), n / length(n)), 0.9999);
        EXPECT_NEAR(s.pdf, density, 1e-5 * density);
        EXPECT_NEAR(surface->areaPdf(s.element, instance), s.pdf, 1e-5 * density);
        EXPECT_NEAR(surface->pdfFrom(instance, nullptr, s.element), s.pdf, 1e-5 * density);
        EmitterSample from;
        ASSERT_TRUE(surface->samplePointFrom(from, instance, nullptr, true, false, u0, u, 10.0));
        EXPECT_EQ(from.position, s.position);
    }
    std::vector<double> probs;
    for (double a : c.cellAreas) probs.push_back(a / area);
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
}

TEST(LightShapeHarness, SolidShapesSampleUniformlyByArea)
{
    std::vector<SolidCase> cases;

    // Sphere of radius 0.8: 4 bands of equal height (equal area) x 6 sectors.
    {
        const double R = 0.8;
        SolidCase c;
        c.name = "sphere";
        c.make = [R] {
            auto s = std::make_unique<SphereSurface>();
            s->setRadius(float(R));
            return std::unique_ptr<Surface>(std::move(s));
        };
        c.cellAreas.assign(24, 4.0 * hv::math::kPi * R * R / 24.0);
        c.cellOf = [R](double3 l) {
            const int band = std::min(3, std::max(0, int((l.z / R + 1.0) * 2.0)));
            return band * 6 + sectorOf(l.x, l.y, 6);
        };
        c.outward = [R](double3 l) { return l / R; };
        c.offSurface = [R](double3 l) { return std::fabs(length(l) - R); };
        cases.push_back(c);
    }

    // Cylinder of radius 0.5 and height 1.5: each cap in 4 sectors, the side in 3 bands x 4 sectors.
    {
        const double r = 0.5, h = 1.5;
        SolidCase c;
        c.name = "cylinder";
        c.make = [r, h] {
            auto s = std::make_unique<CylinderSurface>();
            s->setShape(float(r), float(h));
            return std::unique_ptr<Surface>(std::move(s));
        };
        c.cellAreas.assign(8, hv::math::kPi * r * r / 4.0);
        c.cellAreas.resize(20, 2.0 * hv::math::kPi * r * h / 12.0);
        auto onCap = [r, h](double3 l) {
            return std::fabs(std::fabs(l.z) - h / 2) < 1e-5 && std::hypot(l.x, l.y) < r * (1 - 1e-5);
        };
        c.cellOf = [=](double3 l) {
            if (onCap(l)) return (l.z > 0 ? 4 : 0) + sectorOf(l.x, l.y, 4);
            const int band = std::min(2, std::max(0, int((l.z / h + 0.5) * 3.0)));
            return 8 + band * 4 + sectorOf(l.x, l.y, 4);
        };
        c.outward = [=](double3 l) {
            return onCap(l) ? double3 {0, 0, l.z > 0 ? 1.0 : -1.0} : double3 {l.x, l.y, 0};
        };
        c.offSurface = [=](double3 l) {
            const double side = std::fabs(std::hypot(l.x, l.y) - r) + std::max(0.0, std::fabs(l.z) - h / 2);
            const double cap = std::fabs(std::fabs(l.z) - h / 2) + std::max(0.0, std::hypot(l.x, l.y) - r);
            return std::min(side, cap);
        };
        cases.push_back(c);
    }

    // Bevelled box 1.2 x 1.0 x 0.8, bevel 0.15: every point lies at the bevel from the inner box.
    // Cells: the 6 faces, 12 edges and 8 corners, told apart by how many coordinates lie beyond
    // the inner box; faces (a_j - 2r)(a_k - 2r), edges (a_i - 2r) pi r / 2, corners pi r^2 / 2.
    {
        const double size[3] = {1.2, 1.0, 0.8}, r = 0.15;
        SolidCase c;
        c.name = "bevelled box";
        c.make = [size, r] {
            auto s = std::make_unique<BevelBoxSurface>();
            s->setShape(false, 0, float(size[0]), float(size[1]), float(size[2]), float(r));
            return std::unique_ptr<Surface>(std::move(s));
        };
        const double inner[3] = {size[0] / 2 - r, size[1] / 2 - r, size[2] / 2 - r};
        for (int axis = 0; axis < 3; ++axis)
            c.cellAreas.insert(c.cellAreas.end(), 2,
                4.0 * inner[(axis + 1) % 3] * inner[(axis + 2) % 3]); // faces normal to the axis
        for (int axis = 0; axis < 3; ++axis)
            c.cellAreas.insert(
                c.cellAreas.end(), 4, 2.0 * inner[axis] * hv::math::kPi * r / 2.0); // edges along it
        c.cellAreas.insert(c.cellAreas.end(), 8, hv::math::kPi * r * r / 2.0);
        auto clampInner = [=](double3 l) {
            return double3 {std::clamp(l.x, -inner[0], inner[0]), std::clamp(l.y, -inner[1], inner[1]),
                std::clamp(l.z, -inner[2], inner[2])};
        };
        c.cellOf = [=](double3 l) {
            const double p[3] = {l.x, l.y, l.z};
            int beyond = 0, mask = 0, inside = -1, outsideAxis = -1;
            for (int a = 0; a < 3; ++a) {
                if (std::fabs(p[a]) > inner[a] + 1e-6) {
                    ++beyond;
                    outsideAxis = a;
                } else
                    inside = a;
                if (p[a] > 0) mask |= 1 << a;
            }
            if (beyond == 1) return outsideAxis * 2 + (p[outsideAxis] > 0 ? 1 : 0);
            if (beyond == 2) {
                const int j = (inside + 1) % 3, k = (inside + 2) % 3;
                return 6 + inside * 4 + (p[j] > 0 ? 1 : 0) + (p[k] > 0 ? 2 : 0);
            }
            return beyond == 3 ? 18 + mask : -1;
        };
        c.outward = [=](double3 l) { return (l - clampInner(l)) / r; };
        c.offSurface = [=](double3 l) { return std::fabs(length(l - clampInner(l)) - r); };
        cases.push_back(c);
    }
    for (const SolidCase& c : cases) runSolid(c);
}

// The sphere as a light seen from a point: sampleArea draws uniformly by area (in the area
// measure) and refuses the points that face away from the receiver; sampleAreaPdf states the same
// density for each sampled point. The expected share of each cell is its visible area, found by a
// quadrature over (z, angle), which is uniform by area on a sphere.
TEST(LightShapeHarness, SphereLightSamplesByAreaFromAReceiver)
{
    const double R = 0.8;
    SphereSurface sphere;
    sphere.setRadius(float(R));
    Instance instance;
    instance.init(&sphere, kSolidPlaced, nullptr, ElementMaterialMap {}, 0);
    EmitterRecord record;
    instance.lightRecord = &record;
    record.instance = &instance;
    sphere.computeAreas(instance);
    const double density = 1.0 / (4.0 * hv::math::kPi * R * R * kSolidAreaScale);
    const float3 receiver {3, -2, 4};
    const ShadingPoint rec = receiverAt(receiver, transformPoint(instance.transformF, float3 {0, 0, 0}));
    auto cellOf = [R](double3 l) {
        const int band = std::min(3, std::max(0, int((l.z / R + 1.0) * 2.0)));
        return band * 6 + sectorOf(l.x, l.y, 6);
    };

    hv::PcgRng rng(77, 1);
    const int N = 48000;
    std::vector<double> counts(25, 0.0); // 24 cells, then the refused draws
    for (int k = 0; k < N; ++k) {
        AreaSample s;
        s.light = &instance;
        s.flags = kBothSides;
        if (!sphere.sampleArea(s, rec, rng.uniformFloat(), {rng.uniformFloat(), rng.uniformFloat()})) {
            counts[24] += 1.0;
            continue;
        }
        const double3 l = localOf(instance, toDouble3(s.position));
        ASSERT_NEAR(length(l), R, 1e-5);
        EXPECT_TRUE(s.flags & AreaSample::ShapeSample);
        EXPECT_NEAR(s.value, density, 1e-5 * density);
        LightHit h;
        h.instance = &instance;
        h.position = receiver;
        h.element = s.element;
        h.flags = kBothSides;
        ASSERT_TRUE(sphere.sampleAreaPdf(h));
        EXPECT_NEAR(h.density, s.value, 1e-6 * density);
        EXPECT_TRUE(h.flags & AreaSample::ShapeSample);
        counts[cellOf(l)] += 1.0;
    }

    std::vector<double> probs(25, 0.0);
    const int nz = 400, nphi = 600;
    for (int i = 0; i < nz; ++i)
        for (int j = 0; j < nphi; ++j) {
            const double z = -1.0 + (i + 0.5) * 2.0 / nz, phi = (j + 0.5) * 2.0 * hv::math::kPi / nphi;
            const double rho = std::sqrt(1.0 - z * z);
            const double3 d {rho * std::cos(phi), rho * std::sin(phi), z};
            const double3 q = transformPoint(instance.transform, d * R);
            const double3 n = transformVector(instance.transform, d);
            const bool faces = dot(q - toDouble3(receiver), n) < 0.0;
            probs[faces ? cellOf(d * R) : 24] += 1.0 / (nz * nphi);
        }
    // A receiver outside sees less than half of the sphere.
    EXPECT_GT(probs[24], 0.5);
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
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
    // The axis is normalised in single precision by the processor's reciprocal square root
    // estimate, refined once: exact to a few float steps, whose last bits differ between processors.
    EXPECT_NEAR(e.position.z, 3.0 - 100.0, 100.0 * 1e-6);
    EXPECT_NEAR(e.normal.x, 0.0f, 1e-6f);
    EXPECT_NEAR(e.normal.y, 0.0f, 1e-6f);
    EXPECT_NEAR(e.normal.z, 1.0f, 1e-6f);
    UvSet uv;
    dir.hitUvs(uv, 0, {1, 0, 0}, {});
    EXPECT_EQ(uv.uv[0], (float2 {1.0f, 0.5f}));
}

} // namespace
