// A plain path tracer written from the legacy solver's operations (camera root, lobe sampling, ray
// records, segment tracing, vertex creation; no weights) in a white furnace: an albedo-1 diffuse
// sphere, an albedo-1 grey scattering medium and a half-opaque white shell under a uniform
// environment of radiance 1. Every path that ends in the environment carries exactly the
// background's value, so the sphere's pixels equal the background's within float rounding.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/scattering/PhaseFunctions.h"
#include "tests/didod_core/LegacyPathKit.h"
#include "hv_core/math/Constants.h"

using namespace legacykit;

namespace {

struct Tally {
    double sum = 0.0, sum2 = 0.0;
    uint32_t n = 0, lost = 0, finiteFailures = 0;
    double mean() const { return n ? sum / n : 0.0; }
    double sd() const { return n > 1 ? std::sqrt(std::max(0.0, (sum2 - sum * sum / n) / (n - 1))) : 0.0; }
};

// The radiance of one camera sample through the film point (x, y), relative to the camera's
// root factors (the environment's radiance is 1).
double tracePixel(const World& w, Tree& t, StandardRandomManager& rng, float x, float y, Tally& tally)
{
    static const TestCamera cam;
    static const MaterialAperture aperture;
    MaterialHit apertureHit;
    SpectralConversion::VectorizedData::Sample wl {};
    t.tree.resetToRoot();
    PathVertex& root = t.root();
    RayRecord r;
    if (!setupCameraRoot(root, r, aperture, &apertureHit, cam, {x, y}, wl, 0, rng.nextDouble2())) return 0.0;
    const double scale = double(root.throughput[0]) * double(r.weight[0]);
    const PathScene ps = w.paths();
    MediumSlot vacuum;
    MediumSlot media[256]; // the media the ray records refer to, one per bounce
    uint32_t used = 0;
    MediumSlot current = vacuum;
    PathVertex* v = &root;
    for (uint32_t bounce = 0; bounce < 200; ++bounce) {
        PathVertex* nv = traceCameraSegment(ps, t.tree, *v, rng, r);
        if (!nv) break;
        if (!vertexFinite(*nv)) ++tally.finiteFailures;
        if (nv->kind == PathVertex::kEmitter) return double(nv->throughput[0]) / scale;
        LobeEntry lobe;
        const MediumSlot* next = nullptr;
        double cos = 1.0;
        if (nv->kind == PathVertex::kMedium) {
            const double2 u = rng.nextDouble2();
            lobe.pdf = sampleSchlickPhaseDouble(lobe.direction, r.direction, r.mediumAnisotropy, u.x, u.y);
            lobe.pdfReverse = lobe.pdf;
            for (int i = 0; i < 8; ++i) lobe.weight[i] = lobe.weightReverse[i] = r.mediumScattering[i];
            lobe.smoothness = 0.0f;
            lobe.frame = static_cast<const ShadingRecord*>(nv->hit);
            media[used] = current;
            next = &media[used++];
        } else {
            LobeList list;
            list.random = &rng;
            list.u = rng.nextDouble2();
            sampleSurfaceLobes(*nv, list);
            uint32_t k = 0;
            while (k < list.count && !(list.entries[k].pdf >= 1e-6)) ++k;
            if (k == list.count) break;
            lobe = list.entries[k];
            const double3 n {nv->geometricNormal.x, nv->geometricNormal.y, nv->geometricNormal.z};
            cos = std::fabs(dot(n, lobe.direction));
            media[used] = current;
            if (dot(n, lobe.direction) < 0.0) {
                // Through the surface: the interior list says which medium lies beyond.
                const ShadingRecord* rec = static_cast<const ShadingRecord*>(nv->hit);
                const void* entered
                    = rec && rec->mediumSigmaT ? static_cast<const void*>(nv->material) : nullptr;
                const MediumSlot* across = t.tree.lists[0].cross(
                    current, vacuum, int32_t(nv->exitEntry), int32_t(nv->instanceIndex), entered);
                if (across) {
                    media[used] = *across;
                    next = &media[used++];
                }
            } else {
                next = &media[used++];
            }
        }
        RayRecord out;
        makeRayRecord(out, *nv, 0.0, next, lobe, &rng, cos, 1.0f);
        current = out.medium();
        r = out;
        v = nv;
        if (used >= 255) break;
    }
    ++tally.lost;
    return 0.0;
}

struct Scenario {
    const char* name;
    bool medium, shell;
};

} // namespace

TEST(LegacyPathFurnace, SpherePixelsEqualBackgroundPixels)
{
    const Scenario scenarios[] = {
        {"white diffuse sphere", false, false},
        {"grey scattering medium", true, false},
        {"medium through a pass-through shell", true, true},
    };
    for (const Scenario& sc : scenarios) {
        World w;
        if (sc.medium) {
            float e[8], s[8];
            std::fill(e, e + 8, 1.5f);
            std::fill(s, s + 8, 1.5f); // albedo 1
            w.sphere({0, 0, 6}, 1.0f, w.material(new MediumMaterial(e, s, Material::kNoPriority)));
        } else {
            w.sphere({0, 0, 6}, 1.0f, w.material(new MaterialLambert(hv::didod_sdk::Node(), {1, 1, 1})));
        }
        if (sc.shell) {
            auto* shell = w.material(new MaterialLambert(hv::didod_sdk::Node(), {1, 1, 1}));
            shell->opacity = 0.5f;
            w.sphere({0, 0, 6}, 1.5f, shell);
        }
        w.build();
        Tree t;
        StandardRandomManager rng;
        Tally sphere, background;
        for (int k = 0; k < 4000; ++k) {
            // Film points toward the sphere (tangent below 1/6.5 of the centre line) and beside it.
            const double a = 2.0 * hv::math::kPi * rng.nextDouble();
            const double rs = 0.12 * std::sqrt(rng.nextDouble());
            const double v1 = tracePixel(w, t, rng, float(rs * std::cos(a)), float(rs * std::sin(a)), sphere);
            sphere.sum += v1;
            sphere.sum2 += v1 * v1;
            ++sphere.n;
            const double v2
                = tracePixel(w, t, rng, float(0.6 + 0.3 * std::cos(a)), float(0.3 * std::sin(a)), background);
            background.sum += v2;
            background.sum2 += v2 * v2;
            ++background.n;
        }
        const double se = std::sqrt(
            sphere.sd() * sphere.sd() / sphere.n + background.sd() * background.sd() / background.n + 1e-12);
        EXPECT_NEAR(background.mean(), 1.0, 1e-5) << sc.name;
        EXPECT_NEAR(sphere.mean(), background.mean(), 4.0 * se + 1e-4) << sc.name;
        EXPECT_LE(sphere.lost, 4u) << sc.name; // paths cut by the bounce cap
        EXPECT_EQ(sphere.finiteFailures + background.finiteFailures, 0u) << sc.name;
    }
}

TEST(LegacyPathFurnace, BadInputEndsOrPassesWithoutNonFiniteNumbers)
{
    World w;
    float zero[8] = {}, huge[8], none[8];
    std::fill(huge, huge + 8, 1e30f);
    std::fill(none, none + 8, 0.0f);
    LobeMaterial* noLobes = w.material(new LobeMaterial());
    noLobes->answers = false;
    auto* clear = w.material(new MaterialLambert(hv::didod_sdk::Node(), {1, 1, 1}));
    clear->opacity = 0.0f;
    w.sphere({0, 0, 4}, 0.5f, noLobes);
    w.sphere({0, 0, 8}, 0.5f, clear);
    w.sphere({0, 0, 12}, 1.0f, w.material(new MediumMaterial(huge, huge, Material::kNoPriority)));
    w.sphere({0, 0, 16}, 1.0f, w.material(new MediumMaterial(none, none, Material::kNoPriority)));
    w.sphere({0, 0, 1e30}, 1e29f, w.material(new MaterialLambert()));
    w.sphere({0, 0, 20}, 0.0f, w.material(new MaterialLambert())); // degenerate
    w.build();
    (void)zero;
    Tree t;
    StandardRandomManager rng;
    Tally tally;
    for (int k = 0; k < 2000; ++k) {
        const double v = tracePixel(
            w, t, rng, float(0.05 * (rng.nextDouble() - 0.5)), float(0.05 * (rng.nextDouble() - 0.5)), tally);
        EXPECT_TRUE(std::isfinite(v));
        for (uint32_t i = 0; i < t.tree.vertexCount; ++i) EXPECT_TRUE(vertexFinite(t.tree.vertices[i])) << i;
    }
    EXPECT_EQ(tally.finiteFailures, 0u);
}
