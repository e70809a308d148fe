// The densities the legacy solver's weights read, each against the sampler it stands for by a
// chi-square test at p = 1e-4 (fixed seeds): the direct-light choice against evalDirectLight, the
// light-start point against emitterPdf, camera rays against directionPdf and phase sampling against
// the phase function, and a directional light's light-path starts against the density their root
// records. (Emission against emissionPdf: the Lights suite; guided starts against the
// guide's density: LegacyGuidedStarts.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "didod/core/camera/Camera.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/materials/Material.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/solvers/LightChoice.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/DirectLight.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/PathGrowth.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "didod/core/surfaces/LightShapeMath.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/SamplingStats.h"
#include "hv_core/math/Constants.h"

using namespace transportkit;

namespace {

struct Uniform {
    uint64_t state, inc;
    explicit Uniform(uint64_t seed) : state(seed), inc(2 * seed + 1) { }
    double operator()() { return double(hv::PcgRng::step(state, inc)) * 2.3283064365386963e-10; }
};

// Two emitting spheres beside a receiving point whose normal faces them: sphere 0 of radius 10 at
// (0, 0, 70), sphere 1 of radius 5 at (30, 0, 40); the point at (0, -50, 70) lies level with
// sphere 0's centre, so half of that sphere lies above it and half below.
struct TwoSpheres {
    LegacyScene s {32, 32, 1};
    Tiki* tiki = nullptr;
    const double3 centres[2] = {{0, 0, 70}, {30, 0, 40}};
    const double radii[2] = {10, 5};
    Material material;
    MaterialHit hit;
    PathVertex q;

    TwoSpheres()
    {
        for (int k = 0; k < 2; ++k) {
            sdk::Node e = s.world.make("emitter", k ? "glowB" : "glowA");
            e[String("unit")].setString(String("luminance"));
            e[String("energy")].set(100.0);
            sdk::Node ball = s.world.make("sphere", k ? "ballB" : "ballA");
            ball[String("radius")].set(radii[k]);
            s.at(ball, centres[k].x, centres[k].y, centres[k].z)[String("material")].set(e);
        }
        tiki = &s.make("ptmis", 1);
        tiki->renderScene = &s.world.render;
        tiki->camera = s.world.render.camera;
        material.sides.reflects = true;
        hit.flags = MaterialHit::kFromOutside;
        q.kind = PathVertex::kSurface;
        q.material = &material;
        q.hit = &hit;
        q.position = {0, -50, 70};
        q.geometricNormal = q.shadingNormal = {0, 1, 0};
    }
    const Vector<EmitterRecord>& lights() const { return s.world.render.lights.sampled; }
    int emitterOf(const Instance* instance) const
    {
        for (uint64_t i = 0; i < lights().size; ++i)
            if (lights()[i].instance == instance) return int(i);
        return -1;
    }
    // The sphere of an emitter record (by its area) and the bin of a point on it: 8 bands of
    // equal area (in z) times 4 quadrants of azimuth.
    int sphereOf(int emitter) const
    {
        return lights()[uint64_t(emitter)].lightShape.totalArea < 4.0 * hv::math::kPi * 50.0 ? 1 : 0;
    }
    int binOf(int sphere, double3 p) const
    {
        const double3 d = (p - centres[sphere]) / radii[sphere];
        const int band = std::clamp(int((d.z + 1.0) * 4.0), 0, 7);
        double phi = std::atan2(d.y, d.x);
        if (phi < 0.0) phi += 2.0 * hv::math::kPi;
        return sphere * 32 + band * 4 + std::min(int(phi / (0.5 * hv::math::kPi)), 3);
    }
    // The middle point of a bin.
    double3 binPoint(int bin) const
    {
        const int sphere = bin / 32, band = (bin % 32) / 4, quadrant = bin % 4;
        const double z = -1.0 + (band + 0.5) / 4.0, phi = (quadrant + 0.5) * 0.5 * hv::math::kPi;
        const double r = std::sqrt(1.0 - z * z);
        return centres[sphere] + double3 {r * std::cos(phi), r * std::sin(phi), z} * radii[sphere];
    }
    double binArea(int bin) const
    {
        const double r = radii[bin / 32];
        return 4.0 * hv::math::kPi * r * r / 32.0;
    }
};

} // namespace

TEST(LegacyDensities, DirectLightChoiceAndLightStartsFollowTheirDensities)
{
    TwoSpheres w;
    ASSERT_EQ(w.lights().size, 2u);
    Tiki& tiki = *w.tiki;
    const struct {
        uint64_t mask;
        bool uniform; // the light start's choice instead of direct lighting's
    } cases[] = {{~uint64_t(0), false}, {0b01, false}, {0b10, false}, {~uint64_t(0), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << (c.uniform ? " light start" : ""));
        std::vector<double> counts(64, 0.0), probs(64, 0.0);
        // The density each answers for every bin (constant over a sphere: uniform in area).
        const auto density = [&](int emitter, double3 p) {
            PathVertex e;
            e.kind = PathVertex::kEmitter;
            e.instance = w.lights()[uint64_t(emitter)].instance;
            e.primitiveIndex = 0;
            e.position = p;
            return c.uniform ? tiki.emitterPdf(w.lights()[uint64_t(emitter)], 0)
                             : tiki.evalDirectLight(w.q, e, false, c.mask, p);
        };
        double total = 0.0;
        for (int emitter = 0; emitter < 2; ++emitter)
            for (int b = 0; b < 32; ++b) {
                const int bin = w.sphereOf(emitter) * 32 + b;
                probs[bin] = density(emitter, w.binPoint(bin)) * w.binArea(bin);
                total += probs[bin];
            }
        EXPECT_NEAR(total, 1.0, 1e-3);
        Uniform u(11);
        const int n = 40000;
        int drawn = 0;
        for (int i = 0; i < n; ++i) {
            LightVertex lv;
            lv.position = w.q.position;
            lv.testData = w.q.geometricNormal;
            LightPathState state;
            state.scatterFlags = 1; // the point reflects
            const double u0 = u(), u1 = u(), u2 = u();
            const bool ok = c.uniform ? tiki.sampleLightUniform(lv, u0, u1, u2) != nullptr
                                      : tiki.sampleLight(lv, state, c.mask, u0, u1, u2, 0.0);
            if (!ok) continue;
            ++drawn;
            const int emitter = w.emitterOf(lv.light->instance);
            ASSERT_GE(emitter, 0);
            const double3 p = lv.sample.position;
            counts[w.binOf(w.sphereOf(emitter), p)] += 1.0;
            const double want = lv.sample.pdf * lv.weight;
            EXPECT_NEAR(density(emitter, p), want, 1e-9 * want);
        }
        EXPECT_EQ(drawn, n);
        EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
    }
}

namespace {

// A luminous ball at depth 70 and a directional light whose light travels along -y (local z), the
// solver made in the mode with its scene and camera set for samples traced by hand.
Tiki& sunOverBall(LegacyScene& s, const char* mode)
{
    sphereAt(s.world, "ball", {0, 0, 70}, 10.0, glowMaterial(s.world, "glow"));
    sdk::Node sun = s.world.make("directionalLight", "sun");
    sun[String("intensity")].set(1000.0);
    s.world.place(sun)[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}});
    Tiki& tiki = s.make(mode, 1);
    tiki.renderScene = &s.world.render;
    tiki.camera = s.world.render.camera;
    return tiki;
}

} // namespace

// Direct lighting of a directional light (a delta in direction) beside an emitting sphere: the
// directional light's sample stands on its axis beyond the scene and is drawn with the probability
// evalDirectLight answers for that point (the weight of the delta), and a point of the far disk that
// stands for the light has density 0; the sphere's points follow their density as above.
TEST(LegacyDensities, ADirectionalLightIsChosenWithTheDensityTheWeightsRead)
{
    LegacyScene s(32, 32, 1);
    Tiki& tiki = sunOverBall(s, "ptmis");
    const Vector<EmitterRecord>& lights = s.world.render.lights.sampled;
    ASSERT_EQ(lights.size, 2u);
    const uint32_t sun0 = lights[0].directional ? 0 : 1;
    ASSERT_TRUE(lights[sun0].directional);
    Material material;
    material.sides.reflects = true;
    MaterialHit hit;
    hit.flags = MaterialHit::kFromOutside;
    LightTile tile;
    PathVertex q;
    q.kind = PathVertex::kSurface;
    q.material = &material;
    q.hit = &hit;
    q.tile = &tile;
    q.position = {0, -50, 70};
    q.geometricNormal = q.shadingNormal = {0, 1, 0};
    const double3 centre {0, 0, 70};
    // Bin 0: the directional light; 1 + 4 band + quadrant: 16 equal-area bins of the sphere.
    const auto sphereBin = [&](double3 p) {
        const double3 d = (p - centre) / 10.0;
        const int band = std::clamp(int((d.z + 1.0) * 2.0), 0, 3);
        double phi = std::atan2(d.y, d.x);
        if (phi < 0.0) phi += 2.0 * hv::math::kPi;
        return 1 + band * 4 + std::min(int(phi / (0.5 * hv::math::kPi)), 3);
    };
    const auto at = [&](uint32_t emitter, double3 p) {
        PathVertex v;
        v.kind = PathVertex::kEmitter;
        v.instance = lights[emitter].instance;
        v.primitiveIndex = 0;
        v.position = p;
        return v;
    };
    for (const uint64_t mask : {~uint64_t(0), uint64_t(1) << sun0}) {
        SCOPED_TRACE(testing::Message() << "mask " << mask);
        tile.activeDirect = tile.activeIndirect = mask;
        const double3 placed = tiki.distantLightPoint(q.position, planeNormalDouble(*lights[sun0].instance));
        std::vector<double> counts(17, 0.0), probs(17, 0.0);
        probs[0] = tiki.evalDirectLight(q, at(sun0, placed), false, mask, placed);
        EXPECT_NEAR(probs[0], mask == ~uint64_t(0) ? 0.5 : 1.0, 1e-12);
        // The far disk's own point is never chosen.
        const double3 far = transformPoint(lights[sun0].instance->transform, double3 {0.0, 0.0, 0.0});
        EXPECT_EQ(tiki.evalDirectLight(q, at(sun0, far), false, mask, far), 0.0);
        const uint32_t other = 1 - sun0;
        const double bin = 4.0 * hv::math::kPi * 100.0 / 16.0;
        for (int b = 1; b < 17; ++b) {
            const int band = (b - 1) / 4, quadrant = (b - 1) % 4;
            const double z = -1.0 + (band + 0.5) / 2.0, phi = (quadrant + 0.5) * 0.5 * hv::math::kPi;
            const double r = std::sqrt(1.0 - z * z);
            const double3 p = centre + double3 {r * std::cos(phi), r * std::sin(phi), z} * 10.0;
            probs[b] = tiki.evalDirectLight(q, at(other, p), false, mask, p) * bin;
        }
        double total = 0.0;
        for (double p : probs) total += p;
        EXPECT_NEAR(total, 1.0, 1e-3);
        Uniform u(23);
        const int n = 20000;
        for (int i = 0; i < n; ++i) {
            q.lightRandoms[0] = u();
            q.lightRandoms[1] = u();
            q.lightRandoms[2] = u();
            LightVertex lv;
            ASSERT_TRUE(sampleDirectLight(lv, tiki, q));
            const uint32_t emitter = uint32_t(lv.light - lights.data);
            const double3 p = lv.sample.position;
            if (emitter == sun0) {
                EXPECT_EQ(p.x, placed.x);
                EXPECT_EQ(p.y, placed.y);
                EXPECT_EQ(p.z, placed.z);
            }
            counts[emitter == sun0 ? 0 : sphereBin(p)] += 1.0;
            const double want = lv.sample.pdf * lv.weight;
            EXPECT_NEAR(tiki.evalDirectLight(q, at(emitter, p), false, mask, p), want, 1e-9 * want);
        }
        EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
    }
}

// A directional light's light paths start on the disk of the bounding sphere's radius R across the
// light's direction, R before the sphere's centre: uniformly (16 equal-area cells by chi-square) and
// with the density the light root records, the pick's 1/2 times 1/(pi R^2), along the light. The
// floor they reach takes the fraction of them that its cross-section takes of the disk; there the
// first vertex keeps that density per area times the cosine at the floor, carries the irradiance E
// direct lighting brings (its throughput times its density is E cos t) and stands at no distance
// from the start, and direct lighting's density of the start is that of the point it picks.
TEST(LegacyDensities, ADirectionalLightsPathsStartUniformlyOnTheDiskAcrossTheScene)
{
    const double t = 35.0 * hv::math::kPi / 180.0, floorR = 15.0;
    LegacyScene s(32, 32, 1);
    wallAt(s.world, "floor", 100.0, floorR, 0.8);
    sphereAt(s.world, "ball", {52.0, 0.0, 200.0}, 12.0, glowMaterial(s.world, "glow"));
    sdk::Node sun = s.world.make("directionalLight", "sun");
    sun[String("intensity")].set(250.0);
    s.world.place(sun)[String("steps")][0ul][String("xform")].set(hv::math::Mat4d {
        {std::cos(t), 0, -std::sin(t), 0, 0, 1, 0, 0, std::sin(t), 0, std::cos(t), 0, 0, 0, 0, 1}});
    Tiki& tiki = s.make("lt", 1);
    s.set("directionalGuiding", "off");
    s.uniformSky(0.0f);
    HandRig rig(s, tiki);
    const LightSet& lights = s.world.render.lights;
    ASSERT_EQ(lights.sampled.size, 2u);
    const Instance* light
        = lights.sampled[0].directional ? lights.sampled[0].instance : lights.sampled[1].instance;
    const double3 axis {std::sin(t), 0.0, std::cos(t)};
    const double3 c {lights.sphereCentre[0], lights.sphereCentre[1], lights.sphereCentre[2]};
    const double R = lights.sphereRadius;
    ASSERT_GT(R, floorR);
    const double start = 0.5 / (hv::math::kPi * R * R);
    const double3 u {std::cos(t), 0.0, -std::sin(t)}, w {0.0, 1.0, 0.0};
    std::vector<double> counts(16, 0.0), probs(16, 1.0 / 16.0);
    uint32_t starts = 0, hits = 0;
    for (uint32_t n = 0; n < 40000; ++n) {
        SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, n));
        rig.t.guideEmitter = -1;
        rig.t.sampler.startPixel(n % 32, (n / 32) % 32, n / 1024);
        rig.t.sampler.startLightPath();
        double3 origin;
        ASSERT_TRUE(startLightTree(sc, origin));
        PathVertex& root = rig.t.lightPath.vertices[0];
        if (root.instance != light) continue;
        ++starts;
        EXPECT_EQ(origin.x, root.position.x);
        const double3 d = root.position - c;
        const double along = dot(d, axis);
        // The disk's frame is the light's axis and its tangents in single precision.
        ASSERT_NEAR(along, -R, 1e-6 * R);
        const double x = dot(d, u) / R, y = dot(d, w) / R, r2 = x * x + y * y;
        ASSERT_LE(r2, 1.0 + 1e-6);
        double phi = std::atan2(y, x);
        if (phi < 0.0) phi += 2.0 * hv::math::kPi;
        counts[std::min(int(r2 * 4.0), 3) * 4 + std::min(int(phi / (0.5 * hv::math::kPi)), 3)] += 1.0;
        EXPECT_EQ(root.pdfProduct.exp2, 0);
        EXPECT_NEAR(root.pdfProduct.value, start, 1e-9 * start);
        EXPECT_NEAR(dot(sc.nextRay.direction, axis), 1.0, 1e-7);
        EXPECT_EQ(sc.nextRay.pdfForward, 1.0);
        PathVertex* v
            = traceLightSegment(sc.paths, rig.t.lightPath, root, rig.t.sampler, sc.nextRay, &origin);
        if (!v || v->kind != PathVertex::kSurface) continue;
        ++hits;
        const double area = start * std::cos(t);
        EXPECT_NEAR(v->pdfProduct.value * std::ldexp(1.0, v->pdfProduct.exp2), area, 1e-5 * area);
        EXPECT_EQ(v->inverseDistanceSquared, 0.0);
        float irradiance[8];
        ASSERT_TRUE(
            distantIrradiance(irradiance, static_cast<const Emitter&>(*light->material), sc.wavelengths));
        for (int k = 0; k < 8; ++k) {
            const double want = double(irradiance[k]) * std::cos(t);
            EXPECT_NEAR(double(v->throughput[k]) * area, want, 1e-5 * want);
        }
        const double3 placed = tiki.distantLightPoint(v->position, planeNormalDouble(*light));
        PathVertex at;
        at.kind = PathVertex::kEmitter;
        at.instance = light;
        at.position = placed;
        const double e = tiki.evalDirectLight(*v, at, false, ~uint64_t(0), placed);
        EXPECT_GT(e, 0.0);
        EXPECT_EQ(tiki.evalDirectLight(*v, root, false, ~uint64_t(0), root.position), e);
    }
    ASSERT_GT(starts, 15000u);
    const double chi = sampling_stats::chiSquareP(counts, probs);
    EXPECT_GT(chi, 1e-4);
    // The floor's cross-section along the light over the disk's area.
    const double p = floorR * floorR * std::cos(t) / (R * R), sd = std::sqrt(p * (1.0 - p) / starts);
    std::printf("starts %u, reaching the floor %.5f, expected %.5f, sd %.2g; chi-square p %.3g\n", starts,
        double(hits) / starts, p, sd, chi);
    EXPECT_NEAR(double(hits) / starts, p, 4.0 * sd);
}

TEST(LegacyDensities, CameraRaysFollowTheDirectionDensity)
{
    LegacyScene s(48, 32, 1);
    s.litDisk();
    s.make("bpt", 1);
    const Camera& cam = *s.world.render.camera;
    const float wl[8] = {400, 450, 500, 550, 600, 650, 700, 750};
    const auto ray = [&](float2 pixel, double3& o, double3& d) {
        float weights[8];
        return cam.generateRayDouble(o, d, weights, wl, 0, pixel, 0.5, 0.5);
    };
    // Expected mass of 12 x 8 blocks of 4 x 4 pixels: the density times the solid angle of a fine
    // grid of film patches (from the rays' spread across each patch).
    const int bx = 12, by = 8, sub = 16;
    std::vector<double> probs(bx * by, 0.0), counts(bx * by, 0.0);
    double total = 0.0;
    const float h = 4.0f / float(sub);
    for (int b = 0; b < bx * by; ++b)
        for (int i = 0; i < sub; ++i)
            for (int j = 0; j < sub; ++j) {
                const float2 p {float(b % bx) * 4.0f + (float(i) + 0.5f) * h,
                    float(b / bx) * 4.0f + (float(j) + 0.5f) * h};
                double3 o, d, dx, dy, ox, oy;
                const double pdf = ray(p, o, d);
                ray({p.x + 0.5f * h, p.y}, ox, dx);
                ray({p.x, p.y + 0.5f * h}, oy, dy);
                double3 a = dx - d, c = dy - d;
                const double3 x {a.y * c.z - a.z * c.y, a.z * c.x - a.x * c.z, a.x * c.y - a.y * c.x};
                const double area = 4.0 * std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
                EXPECT_NEAR(pdf, cam.directionPdf(o, d), 1e-9 * pdf);
                probs[b] += pdf * area;
                total += pdf * area;
            }
    EXPECT_NEAR(total, 1.0, 1e-3);
    // Rays through uniform film points, binned by the block their direction projects to.
    Uniform u(5);
    for (int k = 0; k < 48000; ++k) {
        const float2 p {float(48.0 * u()), float(32.0 * u())};
        double3 o, d;
        if (!(ray(p, o, d) > 0.0)) continue;
        counts[std::min(int(p.y / 4.0f), by - 1) * bx + std::min(int(p.x / 4.0f), bx - 1)] += 1.0;
    }
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
}

TEST(LegacyDensities, PhaseSamplingFollowsThePhaseFunction)
{
    const double3 axis = double3 {0.3, -0.4, 0.5} / std::sqrt(0.5);
    for (const float g : {-0.6f, 0.0f, 0.3f, 0.85f}) {
        SCOPED_TRACE(testing::Message() << "g " << g);
        // 40 bins of the cosine to the axis; their masses by a midpoint rule.
        const int bins = 40;
        std::vector<double> probs(bins, 0.0), counts(bins, 0.0);
        const double3 side = double3 {0.8, 0.6, 0.0};
        const double3 t = side - axis * dot(side, axis);
        const double3 tangent = t / length(t);
        for (int b = 0; b < bins; ++b)
            for (int k = 0; k < 64; ++k) {
                const double c = -1.0 + (b + (k + 0.5) / 64.0) * (2.0 / bins);
                const double3 dir = axis * c + tangent * std::sqrt(std::max(0.0, 1.0 - c * c));
                probs[b] += schlickPhaseFunction(axis, dir, g) * 2.0 * hv::math::kPi * (2.0 / bins) / 64.0;
            }
        Uniform u(3);
        for (int i = 0; i < 50000; ++i) {
            double3 out;
            const double u1 = u(), u2 = u();
            const double p = sampleSchlickPhaseDouble(out, axis, g, u1, u2);
            EXPECT_NEAR(p, schlickPhaseFunction(axis, out, g), 1e-6 * p);
            const double c = std::clamp(dot(out, axis), -1.0, 1.0);
            counts[std::min(int((c + 1.0) * 0.5 * bins), bins - 1)] += 1.0;
        }
        EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
    }
}

// A directional light's light paths start on the disk across the scene's bounding sphere and travel
// along its axis: the density of such a start at a point off that beam (ground beyond the scene) is 0,
// at a point on it the disk's.
TEST(LegacyDensities, ADirectionalLightsLightPathsReachOnlyItsBeam)
{
    LegacyScene s(32, 32, 1);
    Tiki& tiki = sunOverBall(s, "bpt");
    const Vector<EmitterRecord>& lights = s.world.render.lights.sampled;
    ASSERT_EQ(lights.size, 2u);
    const EmitterRecord& record = lights[lights[0].directional ? 0 : 1];
    ASSERT_TRUE(record.directional);
    const WeightScope w(tiki);
    const double3 c = tiki.sceneCentre();
    const double r = s.world.render.lights.sphereRadius;
    ASSERT_GT(r, 0.0);
    const double disk = tiki.distantStartPdf() * tiki.emitterPickPdf();
    // Along the beam, whatever the distance along the axis.
    for (const double3 at : {c, c + double3 {0.5 * r, -3 * r, 0}, c + double3 {0, 40 * r, 0.9 * r}})
        EXPECT_NEAR(w.distantStartDensity(record, at), disk, 1e-9 * disk);
    // Beside it.
    for (const double3 at : {c + double3 {1.1 * r, 0, 0}, c + double3 {0, -2 * r, 5 * r}})
        EXPECT_EQ(w.distantStartDensity(record, at), 0.0);
}
