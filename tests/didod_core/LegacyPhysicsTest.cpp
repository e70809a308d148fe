// The legacy solver end to end on scenes whose answer is known apart from it: transmittance through
// an absorbing slab, light paths leaving a scattering medium, and the floating-point failure of a
// broken material. Pixels are compared as
// linear XYZ estimates within tolerances taken from their spread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/materials/MaterialVolumetric.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Connect.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "tests/didod_core/LegacyPeerKit.h"

using namespace transportkit;

namespace {

constexpr const char* kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

// The unit direction of pixel (x, y)'s centre ray through the lens centre.
double3 pixelDirection(const Camera& cam, uint32_t x, uint32_t y)
{
    const double3 p = cam.pixelToWorld({float(x) + 0.5f, float(y) + 0.5f});
    const float3 eye = cam.position();
    const double3 d {eye.x - p.x, eye.y - p.y, eye.z - p.z};
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / l, d.y / l, d.z / l};
}

} // namespace

// A luminous sphere fills the view of a pinhole camera; a purely absorbing slab (extinction sigma,
// depth d between two planes of constant z) covers the half of the view where x < 0. A ray of
// direction cosine c to the slab's normal crosses d / c of it, so its pixel shows e^(-sigma d / c)
// times the sphere's own pixels, those of the other half.
TEST(LegacyPhysics, AnAbsorbingSlabDimsAnEmitterByItsTransmittance)
{
    const double sigma = 0.03, depth = 20.0, front = 50.0;
    const uint32_t W = 32, H = 32;
    for (const char* mode : kModes) {
        solvertest::RecordingObserver o; // outlives the solver
        LegacyScene s(W, H, 4);
        s.camera[String("pinhole")].setBool(true);
        peerkit::sphereAt(s.world, "ball", {0, 0, 400}, 250.0, peerkit::glowMaterial(s.world, "glow"));
        sdk::Node ink = s.world.make("volumetricMaterial", "ink");
        ink[String("density")].set(sigma);
        ink[String("color")].set(hv::math::Rgbad {0.0, 0.0, 0.0, 1.0});
        peerkit::placeAt(s.world, s.world.mesh("slab"), {-1000, -1000, front}, {1000, 2000, depth}, ink);
        s.make(mode, 8);
        s.uniformSky(0.0f);
        s.solver->subscribe(&o);
        ASSERT_TRUE(s.render()) << mode;
        EXPECT_FALSE(s.solver->failed) << mode;
        EXPECT_EQ(peerkit::errorsHeard(o), 0) << mode;
        const Camera& cam = *s.world.render.camera;
        // Pixels clear of the slab's edge (its plane x = 0 passes through the pinhole).
        Stats own[3];
        struct Covered {
            float3 v;
            double t;
        };
        std::vector<Covered> covered;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const double3 d = pixelDirection(cam, x, y);
                const double3 left = pixelDirection(cam, x == 0 ? 0 : x - 1, y);
                const double3 right = pixelDirection(cam, x + 1 < W ? x + 1 : x, y);
                if (left.x * d.x <= 0.0 || right.x * d.x <= 0.0) continue;
                const float3 v = s.xyz(x, y);
                if (d.x > 0.0) {
                    own[0].add(v.x);
                    own[1].add(v.y);
                    own[2].add(v.z);
                } else {
                    covered.push_back({v, std::exp(-sigma * depth / std::fabs(d.z))});
                }
            }
        ASSERT_GT(own[1].n, 300u) << mode;
        ASSERT_GT(covered.size(), 300u) << mode;
        for (int c = 0; c < 3; ++c) {
            ASSERT_GT(own[c].mean(), 0.0) << mode;
            Stats ratio;
            for (const Covered& k : covered)
                ratio.add((c == 0 ? k.v.x : c == 1 ? k.v.y : k.v.z) / own[c].mean() / k.t);
            // The reference's own spread enters through its mean.
            const double se = std::hypot(ratio.se(), own[c].se() / own[c].mean());
            EXPECT_NEAR(ratio.mean(), 1.0, 4.0 * se + 1e-3) << mode << " channel " << c;
        }
    }
}

namespace {

// A Lambert surface whose samples and evaluations answer infinite weights: a broken material.
class InfiniteMaterial final : public MaterialLambert {
public:
    bool sample(LobeSample& out, const void* data, double3 given, double2 u) const override
    {
        const bool ok = MaterialLambert::sample(out, data, given, u);
        for (float& w : out.weight) w = INFINITY;
        return ok;
    }
    void evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const override
    {
        MaterialLambert::evaluate(out, data, dirNew, given);
        for (float& w : out.weight) w = INFINITY;
    }
};

} // namespace

// A render whose floor answers infinity fails with one report of the floating-point failure, in
// every mode: nothing of the broken samples reaches the image, and the render image saved at the
// levels before the failure stays whole (it loads, counts what it says, holds finite sums) with no
// temporary beside it.
TEST(LegacyPhysics, AMaterialAnsweringInfinityFailsTheRenderOnce)
{
    InfiniteMaterial broken;
    for (const char* mode : kModes) {
        solvertest::RecordingObserver o; // outlives the solver
        // One thread: the work item whose samples first meet the broken floor then follows from
        // the seeds alone (on more, from which worker takes which pixels).
        LegacyScene s(32, 32, 1);
        const sdk::Node white = peerkit::wallAt(s.world, "floor", 100.0, 400.0, 0.8);
        peerkit::sphereAt(s.world, "ball", {0, 0, 70}, 10.0, peerkit::glowMaterial(s.world, "glow"));
        s.beauty[String("saveQsi")].set(1l);
        s.make(mode, 6);
        s.uniformSky(0.0f);
        // The floor's render material swapped for the broken one.
        const int32_t at = s.world.render.materialIndexOf(white);
        ASSERT_GE(at, 0) << mode;
        Material* lambert = s.world.render.materials[uint64_t(at)];
        ASSERT_NE(lambert, nullptr) << mode;
        for (Instance* in : s.world.render.instances) {
            if (!in || in->material != lambert) continue;
            in->material = &broken;
            for (Material*& m : in->elementMaterials)
                if (m == lambert) m = &broken;
        }
        s.solver->subscribe(&o);
        ASSERT_TRUE(s.render()) << mode;
        EXPECT_TRUE(s.solver->failed) << mode;
        EXPECT_EQ(o.count(std::string("error beauty ") + Tiki::kFpErrorMessage), 1) << mode;
        EXPECT_EQ(o.count("end"), 1) << mode;
        const std::string qsi = s.dir + "/img.qsi";
        EXPECT_NE(::access((qsi + ".tmp").c_str(), F_OK), 0) << mode;
        QsiOld saved;
        QsiHeader header;
        hv::String error;
        ASSERT_TRUE(saved.loadWithCreate(header, qsi.c_str(), &error)) << mode << " " << error.buf();
        EXPECT_GE(saved.header.iterations, 1u) << mode;
        EXPECT_LT(saved.header.iterations, 7u) << mode; // the seventh work item fails
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                ASSERT_EQ(saved.sampleCounts(x, y), uint32_t(saved.header.iterations)) << mode;
                const float3 v = saved.colourSum(x, y);
                ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << mode;
            }
    }
}

// Twelve glass slabs between the camera and a lit wall: every camera and light path branches at
// each of their faces. The render stays finite, counts every sample and reports nothing.
TEST(LegacyPhysics, TwelveGlassSlabsStayFinite)
{
    solvertest::RecordingObserver o; // outlives the solver
    LegacyScene s(32, 32, 4);
    sdk::Node glass = peerkit::clearGlass(s.world, "glass");
    for (int i = 0; i < 12; ++i)
        peerkit::placeAt(s.world, s.world.mesh(("slab" + std::to_string(i)).c_str()),
            {-500, -500, 40.0 + 6.0 * i}, {1000, 1000, 3}, glass);
    peerkit::wallAt(s.world, "floor", 200.0, 600.0, 0.8);
    peerkit::sphereAt(s.world, "ball", {20, 20, 150}, 10.0, peerkit::glowMaterial(s.world, "glow"));
    s.make("bpt", 4);
    s.uniformSky(0.2f);
    s.solver->subscribe(&o);
    ASSERT_TRUE(s.render());
    EXPECT_FALSE(s.solver->failed);
    EXPECT_EQ(peerkit::errorsHeard(o), 0);
    EXPECT_GT(expectEvenFiniteImage(s.image(), 32, 32, "twelve slabs"), 0.0);
}

// Light paths from an emitting sphere through a grey scattering sphere before a wall. A path that
// scattered inside leaves through the boundary, which stays the volume's own pass-through (an exit
// once took the light path's emitter for the material beyond, whose sampling ends every path
// there), and goes on to the wall.
TEST(LegacyPhysics, LightPathsLeaveAScatteringMediumThroughItsBoundary)
{
    LegacyScene s(32, 32, 1);
    sphereAt(s.world, "lamp", {40, -40, 140}, 14.0, glowMaterial(s.world, "glow"));
    sdk::Node fog = s.world.make("volumetricMaterial", "fog");
    fog[String("density")].set(0.06);
    fog[String("color")].set(hv::math::Rgbad {0.8, 0.8, 0.8, 1.0});
    const double3 centre {-5, 5, 160};
    const double radius = 35.0;
    sphereAt(s.world, "ball", centre, radius, fog);
    wallAt(s.world, "back", 230.0, 600.0, 0.8);
    Tiki& tiki = s.make("lt", 1);
    s.uniformSky(0.0f);
    HandRig rig(s, tiki);
    uint32_t exits = 0, onWall = 0;
    for (uint32_t n = 0; n < 4000; ++n) {
        SampleScope sc(tiki, rig.t, wavelengthRecord(rig.table.samples, n));
        rig.t.sampler.startPixel(n % 32, (n / 32) % 32, n);
        rig.t.sampler.startLightPath();
        double3 origin {0.0, 0.0, 0.0};
        if (!startLightTree(sc, origin)) continue;
        traceLightTree(sc, rig.t.lightPath.vertices[0], &origin);
        const SubPath& tree = rig.t.lightPath;
        for (uint32_t i = 1; i < tree.vertexCount; ++i) {
            const PathVertex& v = tree.vertices[i];
            if (v.kind != PathVertex::kSurface) continue;
            bool scattered = false;
            for (const PathVertex* a = v.ray.parent; a; a = a->ray.parent)
                scattered = scattered || a->kind == PathVertex::kMedium;
            if (!scattered) continue;
            if (std::fabs(v.position.z - 230.0) < 1e-3) {
                ++onWall;
            } else if (v.ray.parent && v.ray.parent->kind == PathVertex::kMedium) {
                ++exits;
                EXPECT_NEAR(length(v.position - centre), radius, 1e-3);
                EXPECT_NE(dynamic_cast<const MaterialVolumetric*>(v.material), nullptr) << "exit " << exits;
            }
        }
    }
    EXPECT_GT(exits, 100u);
    EXPECT_GT(onWall, 20u);
    std::printf("%u exits, %u wall vertices after scattering\n", exits, onWall);
}

namespace {

// A rough glass ball (index 1.5, roughness 30 %) of radius 30 at depth 100 whose body absorbs (a
// transmittance of 0.1 to 0.3 over 30 units, blue the least), before an emitting sphere of radius
// 20 at depth 200.
void absorbingBall(LegacyScene& s)
{
    sdk::Node glass = s.world.make("dielectric", "tinted");
    glass[String("ior")].set(1.5);
    glass[String("roughness")].set(30.0);
    glass[String("transmittance")].set(hv::math::Rgbad {0.1, 0.2, 0.3, 1.0});
    glass[String("depth")].set(3000.0);
    sphereAt(s.world, "ball", {0, 0, 100}, 30.0, glass);
    sphereAt(s.world, "lamp", {0, 0, 200}, 20.0, glowMaterial(s.world, "glow"));
}

} // namespace

// Connections that leave a camera vertex through the back of its surface, traced by hand: from the
// front of the absorbing ball to a light vertex on its back, across the body, a connection carries
// e^(-sigma D) per channel (sigma the body's extinction, D its length) of what it carries with the
// body clear; from the inside of the ball's back to a light vertex on a wall behind the lamp, out
// in the air, it carries what it carries with the body's medium taken off the camera ray.
TEST(LegacyPhysics, AConnectionThroughTheBackOfASurfaceTakesTheMediumBeyondIt)
{
    for (const bool into : {true, false}) {
        SCOPED_TRACE(into ? "into the body" : "out of the body");
        LegacyScene s(32, 32, 1);
        absorbingBall(s);
        wallAt(s.world, "back", 260.0, 600.0, 0.8);
        Tiki& tiki = s.make("bpt", 1);
        s.uniformSky(0.0f);
        HandRig rig(s, tiki);
        uint32_t checked = 0;
        for (uint32_t n = 0; n < 20000 && checked < 12; ++n) {
            const uint32_t x = 12 + n % 8, y = 12 + (n / 8) % 8;
            SampleScope sc(tiki, rig.t, wavelengthRecord(rig.table.samples, n));
            rig.t.sampler.startPixel(x, y, n);
            if (!startCameraSample(sc, *tiki.camera, x, y, rig.t.sampler.pixelSample)) continue;
            traceCameraTree(sc, rig.t.cameraPath.vertices[0]);
            rig.t.sampler.startLightPath();
            double3 origin;
            if (!startLightTree(sc, origin)) continue;
            traceLightTree(sc, rig.t.lightPath.vertices[0], &origin);
            const PathVertex& lroot = rig.t.lightPath.vertices[0];
            if (lroot.childCount < 1) continue;
            const PathVertex& l = rig.t.lightPath.vertices[lroot.children[0]];
            const bool onBall = std::fabs(length(l.position - double3 {0, 0, 100}) - 30.0) < 1e-3;
            if (l.kind != PathVertex::kSurface || onBall != into) continue;
            SubPath& tree = rig.t.cameraPath;
            for (uint32_t k = 1; k < tree.vertexCount; ++k) {
                PathVertex& c = tree.vertices[k];
                if (c.kind != PathVertex::kSurface || c.depth != (into ? 2u : 3u) || !c.hit) continue;
                const double3 w = l.position - c.position;
                if (!(dot(widened(c.geometricNormal), w) < 0.0)) continue;
                auto* rec = static_cast<ShadingRecord*>(c.hit);
                // The body's extinction: behind the front's surface, or the ray's inside the ball.
                const float* sigma = into ? rec->mediumSigmaT : c.ray.mediumExtinction;
                ASSERT_NE(sigma, nullptr) << "the body's medium is not where the path stands";
                float out[8], reference[8];
                if (!connect(out, sc, c, l, false)) continue;
                const float** taken = into ? &rec->mediumSigmaT : &c.ray.mediumExtinction;
                *taken = nullptr;
                const bool made = connect(reference, sc, c, l, false);
                *taken = sigma;
                ASSERT_TRUE(made);
                const double D = length(w);
                for (int i = 0; i < 8; ++i) {
                    ASSERT_GT(reference[i], 0.0f) << i;
                    const double expected = into ? std::exp(-double(sigma[i]) * D) : 1.0;
                    EXPECT_NEAR(out[i] / reference[i], expected, 1e-4) << "channel " << i << " D " << D;
                }
                ++checked;
            }
        }
        EXPECT_EQ(checked, 12u);
    }
}

// The absorbing ball before its lamp renders alike in "bpt", which also joins camera and light
// vertices across the body, and in "ptmis" and "ppt", whose camera paths carry the body's medium
// themselves: the ball's central pixels agree, pixel by pixel, within the spread of their
// differences.
TEST(LegacyPhysics, AnAbsorbingBodyRendersAlikeInBptAndInCameraPathModes)
{
    const uint32_t W = 32, H = 32;
    const char* modes[3] = {"bpt", "ptmis", "ppt"};
    std::vector<float3> ball[3];
    for (int m = 0; m < 3; ++m) {
        LegacyScene s(W, H, 4);
        absorbingBall(s);
        s.make(modes[m], 8);
        s.uniformSky(0.0f);
        ASSERT_TRUE(s.render()) << modes[m];
        EXPECT_FALSE(s.solver->failed) << modes[m];
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x)
                if (std::hypot(x + 0.5 - W / 2.0, y + 0.5 - H / 2.0) <= 6.0) ball[m].push_back(s.xyz(x, y));
    }
    for (int m = 1; m < 3; ++m)
        for (int c = 0; c < 3; ++c) {
            Stats d, ref;
            for (size_t i = 0; i < ball[0].size(); ++i) {
                const float3 a = ball[0][i], b = ball[m][i];
                const double va = c == 0 ? a.x : c == 1 ? a.y : a.z, vb = c == 0 ? b.x : c == 1 ? b.y : b.z;
                d.add(va - vb);
                ref.add(vb);
            }
            ASSERT_GT(ref.mean(), 0.0) << modes[m];
            EXPECT_NEAR(d.mean(), 0.0, 4.0 * d.se() + 0.01 * ref.mean()) << modes[m] << " channel " << c;
        }
}
