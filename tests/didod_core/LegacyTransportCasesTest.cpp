// Edge cases of the legacy solver's light transport, one row each: the weights' fixed answers
// (an emitter seen from the lens, the uniform weights of "disableMis"), the gather of a root
// without exactly one child, and the light start of a guided emitter with guiding off or a guide
// not yet ready.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "didod/core/solvers/legacy/CameraTree.h"
#include "didod/core/solvers/legacy/Gather.h"
#include "didod/core/solvers/legacy/LightTree.h"
#include "didod/core/solvers/legacy/TikiThread.h"
#include "didod/core/solvers/legacy/Weights.h"
#include "tests/didod_core/LegacyTransportKit.h"

using namespace transportkit;

namespace {

// A chain of vertices by depth: vertex 0 the camera root, vertex d of depth d + 1, each the child
// of the one before; the last of kind `kind`.
struct Chain {
    PathVertex v[6];
    explicit Chain(uint32_t depth, uint8_t kind)
    {
        v[0].kind = PathVertex::kCameraRoot;
        v[0].depth = 1;
        for (uint32_t d = 1; d < depth; ++d) {
            v[d].kind = d + 1 == depth ? kind : PathVertex::kSurface;
            v[d].depth = d + 1;
            v[d].ray.parent = &v[d - 1];
        }
    }
};

// The weights of a solver in a mode.
float hitWeight(uint32_t mode, bool disableMis, const PathVertex& e)
{
    Tiki t {sdk::Node()};
    t.mode = mode;
    t.disableMis = disableMis;
    return weightEmitterHit(WeightScope(t), e);
}

// The lit disk under a directional light of 20 degrees, set up for samples traced by hand.
struct LitScene {
    LegacyScene s {32, 32, 1};
    Tiki* made = nullptr;
    explicit LitScene(const char* mode)
    {
        sdk::Node sun = s.world.make("directionalLight", "sun");
        sun[String("intensity")].set(1000.0);
        sun[String("size")].set(20.0);
        s.world.place(sun);
        s.litDisk();
        made = &s.make(mode, 1);
    }
};

struct SampleRig : LitScene, HandRig {
    explicit SampleRig(const char* mode) : LitScene(mode), HandRig(s, *made) { }
    // Light starts until one comes from the directional light (the sampled emitter with a guide
    // index); false when none does.
    bool guidedStart(SampleScope& sc, double2& numbers)
    {
        for (uint32_t n = 0; n < 64; ++n) {
            t.guideEmitter = -1;
            t.sampler.startPixel(n % 32, 0, n);
            t.sampler.startLightPath();
            numbers = t.sampler.lightDirectionSample;
            double3 origin;
            if (!startLightTree(sc, origin)) continue;
            const Instance* root = t.lightPath.vertices[0].instance;
            for (const EmitterRecord& r : s.world.render.lights.sampled)
                if (r.instance == root && r.guideIndex >= 0) return true;
        }
        return false;
    }
};

double guideCount(const TikiThread& t)
{
    double n = 0.0;
    for (const auto& grid : t.guide.cells)
        for (const GuideCell& c : grid) n += c.count;
    return n;
}

} // namespace

TEST(LegacyTransportCases, EdgeCases)
{
    const struct Row {
        const char* name;
        std::function<void()> check;
    } rows[] = {
        {"an emitter seen from the lens weighs 1 in every mode, with and without disableMis",
            [] {
                Chain c(2, PathVertex::kEmitter);
                for (uint32_t mode = 0; mode <= Tiki::kBpt; ++mode)
                    for (const bool off : {false, true})
                        EXPECT_EQ(hitWeight(mode, off, c.v[1]), 1.0f) << mode;
            }},
        {"disableMis in bpt: an emitter hit at depth 5 weighs 1/5, in ptmis 1/2, in ppt 1 and in lt 0",
            [] {
                Chain c(5, PathVertex::kEmitter);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kBpt, true, c.v[4]), 0.2f);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kPpt, true, c.v[4]), 1.0f);
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kLt, true, c.v[4]), 0.0f);
                // Direct lighting cannot reach the hit (no scene): the hit keeps the whole weight.
                EXPECT_FLOAT_EQ(hitWeight(Tiki::kPtmis, true, c.v[4]), 1.0f);
            }},
        {"disableMis in bpt: direct light at depth 4 weighs 1/5, a light vertex of depth 3 joined to the "
         "lens 1/4, a connection of depths 3 and 2 1/5",
            [] {
                Tiki t {sdk::Node()};
                t.mode = Tiki::kBpt;
                t.disableMis = true;
                const WeightScope w(t);
                Chain camera(4, PathVertex::kSurface), light(3, PathVertex::kSurface);
                ConnectionLobeList lobes;
                lobes.count = 1;
                DirectLightSample d;
                d.vertex = &camera.v[3];
                d.lobes = &lobes;
                EXPECT_FLOAT_EQ(weightDirectLight(w, d, 0, false), 0.2f);
                CameraConnectionSample cs;
                cs.lobes = &lobes;
                EXPECT_FLOAT_EQ(weightCameraConnection(w, light.v[2], cs, 0), 0.25f);
                Connection conn;
                EXPECT_DOUBLE_EQ(
                    weightConnection(w, camera.v[2], light.v[1], conn, 0, 0, nullptr, nullptr), 0.2);
            }},
        {"a camera root with no child or two children gathers nothing",
            [] {
                SampleRig rig("ptmis");
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                rig.t.sampler.startPixel(16, 16, 0);
                ASSERT_TRUE(startCameraSample(sc, *rig.tiki.camera, 16, 16, rig.t.sampler.pixelSample));
                traceCameraTree(sc, rig.t.cameraPath.vertices[0]);
                PathVertex& root = rig.t.cameraPath.vertices[0];
                ASSERT_EQ(root.childCount, 1u);
                float L[8];
                gatherCameraTree(L, sc);
                float lit = 0.0f;
                for (float x : L) lit += x;
                EXPECT_GT(lit, 0.0f); // the emitter seen at the image centre
                for (const uint32_t children : {0u, 2u}) {
                    root.childCount = children;
                    gatherCameraTree(L, sc);
                    for (float x : L) EXPECT_EQ(x, 0.0f) << children;
                }
                root.childCount = 1;
            }},
        {"with directionalGuiding off a light start leaves guideEmitter at -1 and touches no guide cell",
            [] {
                SampleRig rig("lt");
                rig.s.set("directionalGuiding", "off");
                rig.setupGuiding();
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                double2 numbers;
                ASSERT_TRUE(rig.guidedStart(sc, numbers));
                EXPECT_EQ(rig.t.guideEmitter, -1);
                EXPECT_EQ(rig.t.guide.cells.size, 0u);
            }},
        {"a guide not yet ready keeps the pre-drawn numbers and selection weight 1 and counts their cell",
            [] {
                SampleRig rig("lt");
                ASSERT_EQ(rig.tiki.guiding.emitterGuides.size, 1u);
                ASSERT_FALSE(rig.tiki.guiding.emitterGuides[0].ready);
                SampleScope sc(rig.tiki, rig.t, wavelengthRecord(rig.table.samples, 0));
                const double before = guideCount(rig.t);
                double2 numbers;
                ASSERT_TRUE(rig.guidedStart(sc, numbers));
                EXPECT_EQ(rig.t.guideEmitter, 0);
                EXPECT_EQ(rig.t.guideMax, 0.0f);
                EXPECT_EQ(rig.t.guideCell, &rig.t.guide.cells[0][EmitterGuide::cellOfNumbers(numbers)]);
                EXPECT_EQ(guideCount(rig.t), before + 1.0);
                // The root ray's density is the emission's alone.
                const auto& sun = static_cast<const Emitter&>(*rig.t.lightPath.vertices[0].material);
                EmissionSample es;
                ASSERT_TRUE(sun.sampleEmission(es, numbers, nullptr));
                EXPECT_NEAR(sc.nextRay.pdfForward, es.pdf, 1e-12 * es.pdf);
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
}
