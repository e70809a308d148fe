// Guided light starts of the legacy solver: light paths of a distant emitter take their emission
// numbers, and so their start on the disk across the scene, from the emitter's learnt guide; their
// density is the guide's at the start's point, and the light they carry is the same as without a
// guide (learnt, or fresh and not ready).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/EmitterRecord.h"
#include "didod/core/raytrace/Frame.h"
#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/EmitterGuide.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "tests/didod_core/LegacyTransportKit.h"
#include "tests/didod_core/SamplingStats.h"

using namespace transportkit;

namespace {

// A floor under a directional light of 20 degrees, the solver's guiding set up with one thread.
struct GuidedScene {
    LegacyScene s {32, 32, 1};
    Tiki* made = nullptr;
    explicit GuidedScene(bool guiding)
    {
        sdk::Node floor = s.world.make("disk", "floor");
        floor[String("radius")].set(100.0);
        s.at(floor, 0, 0, 0)[String("material")].set(s.lambert("floorMaterial", 0.8, 0.8, 0.8));
        sdk::Node sun = s.world.make("directionalLight", "sun");
        sun[String("intensity")].set(1000.0);
        sun[String("size")].set(20.0);
        s.world.place(sun);
        made = &s.make("lt", 1);
        if (!guiding) s.set("directionalGuiding", "off");
        s.uniformSky(0.0f);
    }
};

struct GuidedRig : GuidedScene, HandRig {
    explicit GuidedRig(bool guiding) : GuidedScene(guiding), HandRig(s, *made) { }
    const EmitterRecord& sun() const { return s.world.render.lights.sampled[0]; }
    // A learnt guide: every cell seen 16 times with the mean g(u, v).
    template <class G>
    void learn(G g)
    {
        ASSERT_EQ(t.guide.cells.size, 1u);
        for (uint32_t r = 0; r < EmitterGuide::kSide; ++r)
            for (uint32_t c = 0; c < EmitterGuide::kSide; ++c)
                t.guide.cells[0][r * EmitterGuide::kSide + c]
                    = {float(16.0 * g((c + 0.5) / 512.0, (r + 0.5) / 512.0)), 16.0f};
        tiki.guiding.rebuildEmitterGuides(1);
        ASSERT_TRUE(tiki.guiding.emitterGuides[0].ready);
    }
};

// One light start per sample: its emission numbers (read back from the start's point on the disk
// across the scene, by the inverse of the concentric map), the weight and density of its first
// ray, and the guide's density at that point (the line from the sphere's centre through the point
// meets the disk's plane there).
struct Start {
    double2 numbers;
    double weight, pdf, guide;
};

bool startAt(GuidedRig& rig, uint32_t n, Start& out)
{
    SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, n));
    rig.t.guideEmitter = -1;
    rig.t.sampler.startPixel(n % 32, (n / 32) % 32, n / 1024);
    rig.t.sampler.startLightPath();
    double3 origin;
    if (!startLightTree(sc, origin)) return false;
    const PathVertex& root = rig.t.lightPath.vertices[0];
    const LightSet& lights = rig.s.world.render.lights;
    const double3 c {lights.sphereCentre[0], lights.sphereCentre[1], lights.sphereCentre[2]};
    const double R = lights.sphereRadius;
    const double3 a = c - widened(root.shadingNormal) * R;
    Frame f;
    f.setFromNormal(-root.shadingNormal);
    const double3 q = root.position - a;
    const double2 square = diskToSquare({dot(widened(f.tangent), q) / R, dot(widened(f.bitangent), q) / R});
    out.numbers = {0.5 * (square.x + 1.0), 0.5 * (square.y + 1.0)};
    out.weight = sc.nextRay.weight[0];
    out.pdf = sc.nextRay.pdfForward;
    const Vector<EmitterGuide, true>& guides = rig.tiki.guiding.emitterGuides;
    out.guide = guides.size ? guides[0].pdf(c, a, root.position, 1.0 / R) : 1.0;
    return true;
}

// Whether emission numbers lie within 1/1000 of a cell of a cell's edge, or within 1e-5 of the
// square's border (the disk's rim, where the inverse map stretches rounding errors most).
bool nearCellEdge(double u)
{
    if (u < 1e-5 || u > 1.0 - 1e-5) return true;
    const double c = u * double(EmitterGuide::kSide), f = c - std::floor(c);
    return f < 1e-3 || f > 1.0 - 1e-3;
}

// g of the learnt guides: brighter toward one side of the emission square.
double learnt(double u, double v) { return 0.2 + 3.0 * u * u + (v > 0.5 ? 1.0 : 0.0); }

} // namespace

TEST(LegacyGuidedStarts, StartsFollowTheGuideAndCarryItsDensity)
{
    GuidedRig rig(true);
    ASSERT_EQ(rig.s.world.render.lights.sampled.size, 1u);
    ASSERT_EQ(rig.sun().guideIndex, 0);
    ASSERT_EQ(rig.tiki.guiding.emitterGuides.size, 1u);
    rig.learn(learnt);
    const EmitterGuide& g = rig.tiki.guiding.emitterGuides[0];
    // Block probabilities of the guide over 8 x 8 blocks of the emission square.
    std::vector<double> probs(64, 0.0), counts(64, 0.0);
    for (uint32_t c = 0; c < EmitterGuide::kCells; ++c) {
        const uint32_t row = c / 512, column = c % 512;
        probs[(row / 64) * 8 + column / 64] += g.cellPdf(c) / double(EmitterGuide::kCells);
    }
    const auto counted = [&] {
        double n = 0.0;
        for (const GuideCell& c : rig.t.guide.cells[0]) n += c.count;
        return n;
    };
    const double before = counted();
    uint32_t started = 0, onEdges = 0;
    for (uint32_t n = 0; n < 40000; ++n) {
        Start s;
        if (!startAt(rig, n, s)) continue;
        ++started;
        const uint32_t cell = EmitterGuide::cellOfNumbers(s.numbers);
        counts[(cell / 512 / 64) * 8 + (cell % 512) / 64] += 1.0;
        EXPECT_EQ(rig.t.guideEmitter, 0);
        // Numbers read back from a start point within a rounding error of a cell's edge (or of the
        // disk's rim) can fall on the other side, where the density differs.
        if (nearCellEdge(s.numbers.x) || nearCellEdge(s.numbers.y)) {
            ++onEdges;
            continue;
        }
        // The started ray's density is the guide's at the start's point.
        EXPECT_NEAR(s.pdf, s.guide, 1e-6 * s.pdf) << n;
        EXPECT_EQ(rig.t.guideCell, &rig.t.guide.cells[0][cell]);
    }
    ASSERT_GT(started, 39000u);
    EXPECT_LT(onEdges, started / 100);
    EXPECT_GT(sampling_stats::chiSquareP(counts, probs), 1e-4);
    // Every start is counted in its cell.
    EXPECT_EQ(counted(), before + double(started));
}

TEST(LegacyGuidedStarts, LearntFreshAndUnguidedStartsCarryTheSameLight)
{
    // The light the first rays carry toward a test function of their start: the same estimate
    // with a learnt guide, a fresh one (not ready: the numbers kept, density 1) and none.
    const auto h = [](double2 u) { return 1.0 + std::sin(6.0 * u.x) * u.y; };
    struct Estimate {
        double mean, se;
    };
    const auto estimate = [&](bool guiding, bool learn) {
        GuidedRig rig(guiding);
        if (learn) rig.learn(learnt);
        if (guiding && !learn) {
            EXPECT_FALSE(rig.tiki.guiding.emitterGuides[0].ready);
        }
        if (!guiding) {
            EXPECT_EQ(rig.tiki.guiding.emitterGuides.size, 0u);
        }
        Stats st;
        for (uint32_t n = 0; n < 30000; ++n) {
            Start s;
            if (!startAt(rig, n, s)) continue;
            if (!learn) {
                EXPECT_EQ(s.guide, 1.0);
            }
            st.add(s.weight * h(s.numbers));
        }
        return Estimate {st.mean(), st.se()};
    };
    const Estimate plain = estimate(false, false), fresh = estimate(true, false),
                   guided = estimate(true, true);
    ASSERT_GT(plain.mean, 0.0);
    EXPECT_NEAR(guided.mean, plain.mean, 4.0 * std::hypot(guided.se, plain.se));
    EXPECT_NEAR(fresh.mean, plain.mean, 4.0 * std::hypot(fresh.se, plain.se) + 1e-12 * plain.mean);
}
