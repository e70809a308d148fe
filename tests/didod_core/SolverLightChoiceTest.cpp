// The legacy light choice of the solver base: uniform and filtered choices, the numbers handed
// to the light shapes, the weights, and a chi-square test of the choice.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/didod_core/SamplingStats.h"
#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/TestMesh.h"
#include "didod/core/lights/Emitter.h"
#include "didod/core/solvers/LightChoice.h"

namespace {

using namespace hv::didod;
using namespace solvertest;

// A light shape that records what it is handed; it draws whenever `draws` is set.
struct TestShape : testmesh::TriangleMesh {
    mutable float lastU0 = -1.0f;
    mutable float2 lastU {-1.0f, -1.0f};
    mutable const Footprint* lastFootprint = reinterpret_cast<const Footprint*>(1);
    mutable bool lastReflects = false, lastTransmits = false;
    mutable double lastValue = -1.0;
    mutable int drawn = 0;
    bool draws = true;
    bool lights = true;

    bool samplePoint(EmitterSample& s, const Instance&, float u0, float2 u) const override
    {
        lastU0 = u0;
        lastU = u;
        if (!draws) return false;
        ++drawn;
        s.position = {double(sceneIndex), 0.0, 0.0};
        return true;
    }
    bool samplePointFrom(EmitterSample& s, const Instance& i, const Footprint* f, bool reflects,
        bool transmits, float u0, float2 u, double value) const override
    {
        lastFootprint = f;
        lastReflects = reflects;
        lastTransmits = transmits;
        lastValue = value;
        return samplePoint(s, i, u0, u);
    }
    bool sideTest(const Instance&, bool, bool, float3, float3) const override { return lights; }
};

struct TestEmitter : Emitter {
    LightSampleAnswer answer = LightSampleAnswer::contributes;
    LightSampleAnswer prepareLightSample(LightCandidate& c, const Instance*, float3) const override
    {
        c.valid = false;
        if (answer == LightSampleAnswer::withDatum) {
            Footprint f;
            f.worldRadius = 2.0;
            f.valid = true;
            packFootprint(c, f);
        }
        return answer;
    }
};

// A render scene with n lights, each a test shape with its own instance and emitter.
struct LightWorld {
    explicit LightWorld(uint32_t n) : shapes(n), emitters(n), instances(n)
    {
        scene.resizeEmitterRecords(n, 0);
        for (uint32_t i = 0; i < n; ++i) {
            shapes[i] = std::make_unique<TestShape>();
            shapes[i]->sceneIndex = i;
            emitters[i] = std::make_unique<TestEmitter>();
            instances[i] = std::make_unique<Instance>();
            instances[i]->intersector = shapes[i].get();
            scene.lights.sampled[i].instance = instances[i].get();
            scene.lights.sampled[i].material = emitters[i].get();
        }
        solver.renderScene = &scene;
    }
    const EmitterRecord* record(uint32_t i) const { return &scene.lights.sampled[i]; }
    Scene scene;
    std::vector<std::unique_ptr<TestShape>> shapes;
    std::vector<std::unique_ptr<TestEmitter>> emitters;
    std::vector<std::unique_ptr<Instance>> instances;
    RecordingSolver solver {hv::didod_sdk::Node()};
};

const LightPathState kReflecting {0, 1, 0};

TEST(SolverLightChoice, NoLightsLeaveTheVertexAlone)
{
    LightWorld w(0);
    LightVertex v;
    v.weight = 0.5;
    EXPECT_EQ(w.solver.sampleLightUniform(v, 0.5, 0.5, 0.5), nullptr);
    EXPECT_FALSE(w.solver.sampleLight(v, kReflecting, ~0ull, 0.5, 0.5, 0.5, 1.0));
    EXPECT_EQ(v.weight, 0.5);
    EXPECT_EQ(v.light, nullptr);
}

TEST(SolverLightChoice, UniformChoiceClampsAndWeights)
{
    LightWorld w(3);
    for (const double u0 : {0.99999999, 1.0}) {
        LightVertex v;
        const EmitterRecord* r = w.solver.sampleLightUniform(v, u0, 1.0, 0.3);
        ASSERT_EQ(r, w.record(2)) << u0;
        EXPECT_EQ(v.light, r);
        EXPECT_DOUBLE_EQ(v.weight, 1.0 / 3.0);
        EXPECT_LE(w.shapes[2]->lastU0, 0.99999994f);
        EXPECT_LE(w.shapes[2]->lastU.x, 0.99999994f);
        EXPECT_FLOAT_EQ(w.shapes[2]->lastU.y, 0.3f);
        EXPECT_EQ(v.sample.position.x, 2.0);
    }
    LightVertex v;
    ASSERT_EQ(w.solver.sampleLightUniform(v, 0.5, 0.0, 0.0), w.record(1));
    EXPECT_NEAR(w.shapes[1]->lastU0, 0.5f, 1e-6f); // 3 x 0.5 - 1, stretched back
    w.shapes[0]->draws = false;
    LightVertex none;
    EXPECT_EQ(w.solver.sampleLightUniform(none, 0.1, 0.5, 0.5), nullptr);
    EXPECT_EQ(none.weight, 1.0);
    EXPECT_EQ(none.light, nullptr);
}

TEST(SolverLightChoice, FilteredChoiceByMaskSideTestAndEmitter)
{
    LightWorld w(5);
    w.shapes[3]->lights = false;
    w.emitters[1]->answer = Emitter::LightSampleAnswer::rejected;
    w.emitters[4]->answer = Emitter::LightSampleAnswer::withDatum;
    const uint64_t mask = 0b11111 & ~0b100ull; // light 2 is masked out
    // Candidates: 0, 4 (1 rejected, 2 masked, 3 cannot light).
    LightVertex v;
    v.weight = 6.0;
    ASSERT_TRUE(w.solver.sampleLight(v, kReflecting, mask, 0.2, 0.5, 1.0, 7.5));
    EXPECT_EQ(v.light, w.record(0));
    EXPECT_DOUBLE_EQ(v.weight, 3.0);
    EXPECT_EQ(w.shapes[0]->lastFootprint, nullptr); // no datum
    EXPECT_EQ(w.shapes[0]->lastValue, 7.5);
    EXPECT_LE(w.shapes[0]->lastU.y, 0.99999994f);

    LightVertex d;
    ASSERT_TRUE(w.solver.sampleLight(d, kReflecting, mask, 1.0, 0.5, 0.5, 0.0));
    EXPECT_EQ(d.light, w.record(4)); // u0 = 1 stays on the last candidate
    ASSERT_NE(w.shapes[4]->lastFootprint, nullptr);
    EXPECT_LE(w.shapes[4]->lastU0, 0.99999994f);

    LightVertex none;
    EXPECT_FALSE(w.solver.sampleLight(none, kReflecting, 0, 0.5, 0.5, 0.5, 0.0));
    EXPECT_FALSE(w.solver.sampleLight(none, kReflecting, 0b1000, 0.5, 0.5, 0.5, 0.0)); // only light 3
    EXPECT_EQ(none.weight, 1.0);
    EXPECT_EQ(none.light, nullptr);
}

TEST(SolverLightChoice, PathStateFlags)
{
    LightWorld w(1);
    const struct {
        LightPathState state;
        bool ok, reflects, transmits;
    } cases[] = {
        {{7, 0, 0}, true, true, true}, {{0, 1, 0}, true, true, false}, {{0, 3, 0}, true, true, true},
        {{0, 2, 4}, true, true, true}, // transmitting, and a surface that reflects
        {{0, 0, 4}, true, true, false}, {{0, 0, 0}, false, false, false},
        {{0, 4, 4}, false, false, false}, // light sampling switched off
    };
    for (auto c : cases) {
        LightVertex v;
        EXPECT_EQ(w.solver.sampleLight(v, c.state, 1, 0.5, 0.5, 0.5, 0.0), c.ok) << int(c.state.scatterFlags);
        if (!c.ok) continue;
        EXPECT_EQ(w.shapes[0]->lastReflects, c.reflects);
        EXPECT_EQ(w.shapes[0]->lastTransmits, c.transmits);
    }
}

TEST(SolverLightChoice, ManyLightsIgnoreTheMask)
{
    LightWorld w(65);
    w.shapes[64]->lights = false; // not asked beyond 64 lights
    LightVertex v;
    ASSERT_TRUE(w.solver.sampleLight(v, kReflecting, 0, 0.9999999, 1.0, 0.5, 2.0));
    EXPECT_EQ(v.light, w.record(64));
    EXPECT_DOUBLE_EQ(v.weight, 1.0 / 65.0);
    EXPECT_FLOAT_EQ(w.shapes[64]->lastU.x, 1.0f); // handed on unclamped
    EXPECT_EQ(w.shapes[64]->lastFootprint, nullptr);
}

// Counts of 10^6 choices against the uniform distribution over the candidates.
TEST(SolverLightChoice, ChoicesAreUniformOverTheCandidates)
{
    LightWorld w(6);
    w.shapes[1]->lights = false;
    const uint64_t mask = 0b111011; // 0, 1, 3, 4, 5; 1 cannot light
    const std::vector<uint32_t> candidates {0, 3, 4, 5};
    std::mt19937_64 rng(20261220);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> filtered(6, 0.0), uniform(6, 0.0);
    for (int i = 0; i < 1000000; ++i) {
        LightVertex v;
        ASSERT_TRUE(w.solver.sampleLight(v, kReflecting, mask, u(rng), u(rng), u(rng), 0.0));
        filtered[v.light - w.record(0)] += 1;
        LightVertex x;
        ASSERT_NE(w.solver.sampleLightUniform(x, u(rng), u(rng), u(rng)), nullptr);
        uniform[x.light - w.record(0)] += 1;
    }
    std::vector<double> counts;
    for (uint32_t c : candidates) counts.push_back(filtered[c]);
    EXPECT_EQ(filtered[1] + filtered[2], 0.0);
    EXPECT_GT(sampling_stats::chiSquareP(counts, std::vector<double>(4, 0.25)), 1e-4);
    EXPECT_GT(sampling_stats::chiSquareP(uniform, std::vector<double>(6, 1.0 / 6.0)), 1e-4);
}

} // namespace
