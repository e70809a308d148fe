// The legacy solver object: its settings as render control sends them, survival probabilities,
// the direct-light density over a scene's emitters, the output-name suffix and the vertex
// records' list stack and extended reals.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/didod_core/SolverTestKit.h"
#include "tests/didod_core/TestMesh.h"
#include "didod/core/solvers/legacy/Tiki.h"

namespace {

using namespace hv::didod;
using solvertest::RenderFixture;

void send(Tiki& t, std::vector<std::pair<const char*, const char*>> pairs)
{
    for (const auto& [k, v] : pairs) t.applySetting({hv::didod_sdk::Node(), hv::String(k), hv::String(v)});
}

TEST(LegacySolver, ConstructionDefaults)
{
    Tiki t {hv::didod_sdk::Node()};
    EXPECT_EQ(t.mode, Tiki::kBpt);
    EXPECT_EQ(t.maxPathDepth, 16u);
    EXPECT_FALSE(t.useImportonsDL || t.useImportonsBSDF || t.usePureRandoms || t.disableMis || t.uniqueUnion);
    EXPECT_TRUE(t.usesQsiOld());
    EXPECT_TRUE(t.isTiki());
    EXPECT_EQ(t.pool.count, 0u);
    EXPECT_FALSE(t.pool.running);
    EXPECT_EQ(t.lds.rngState, 0xea1b84321029ee21ull);
    EXPECT_EQ(t.lds.rngIncrement, 0xb47c73972972b7b7ull);
}

TEST(LegacySolver, ModesAndPathSettings)
{
    const struct {
        const char* value;
        uint32_t mode; // after "lt" was set
    } modes[] = {{"ppt", 0}, {"ptdl", 1}, {"pt", 2}, {"ptmis", 2}, {"lt", 3}, {"bpt", 4}, {"Pt", 3}, {"", 3},
        {"bdpt", 3}, {"ppt ", 3}};
    for (const auto& c : modes) {
        Tiki t {hv::didod_sdk::Node()};
        send(t, {{"tikiMode", "lt"}, {"tikiMode", c.value}});
        EXPECT_EQ(t.mode, c.mode) << '"' << c.value << '"';
    }
    const struct {
        const char* value;
        uint32_t depth;
    } depths[] = {{"2", 3}, {"0", 3}, {"9", 9}, {"abc", 3}, {" +12x", 12}, {"-4", 3}, {"128", 128}};
    for (const auto& c : depths) {
        Tiki t {hv::didod_sdk::Node()};
        send(t, {{"maxPathDepth", c.value}});
        EXPECT_EQ(t.maxPathDepth, c.depth) << c.value;
    }
    Tiki t {hv::didod_sdk::Node()};
    send(t,
        {{"useImportonsDL", "TRUE"}, {"useImportonsBSDF", "true"}, {"usePureRandoms", "true"},
            {"depthImportanceContribution", "-2"}, {"depthRadianceContribution", "7"}});
    EXPECT_FALSE(t.useImportonsDL);
    EXPECT_TRUE(t.useImportonsBSDF);
    EXPECT_TRUE(t.usePureRandoms);
    EXPECT_EQ(t.depthImportanceContribution, uint32_t(-2)); // no lower bound
    EXPECT_EQ(t.depthRadianceContribution, 7u);
    // Keys of the base fall through to it.
    send(t, {{"endingMode", "time"}, {"bouncesDiffuse", "-1"}});
    EXPECT_EQ(t.settings.endingMode, kEndTime);
    EXPECT_EQ(t.settings.bouncesDiffuse, 1024u);
}

TEST(LegacySolver, WhatRenderControlSendsForEachPassKind)
{
    // The pairs of the per-pass set-up in its order, for each kind of beauty pass.
    const std::vector<std::pair<const char*, const char*>> beauty
        = {{"tikiMode", "bpt"}, {"maxPathDepth", "128"}, {"disableMis", "false"}, {"uniqueUnion", "false"},
            {"depthImportanceContribution", "2"}, {"depthRadianceContribution", "1"}};
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> pairs;
        uint32_t mode, depth;
        bool disableMis, uniqueUnion;
        uint32_t importance, radiance;
    };
    std::vector<std::pair<const char*, const char*>> ares = {{"tikiMode", "bpt"}, {"tikiMode", "ptmis"},
        {"maxPathDepth", "128"}, {"disableMis", "false"}, {"uniqueUnion", "false"},
        {"depthImportanceContribution", "2"}, {"depthRadianceContribution", "1"}};
    std::vector<std::pair<const char*, const char*>> dev2 = beauty;
    dev2.insert(dev2.end(),
        {{"tikiMode", "lt"}, {"disableMis", "true"}, {"uniqueUnion", "true"},
            {"depthImportanceContribution", "6"}, {"depthRadianceContribution", "9"}});
    const Case cases[] = {
        {"beautyPass", beauty, 4, 128, false, false, 2, 1},
        {"ares", ares, 2, 128, false, false, 2, 1},
        {"beautyPassDev",
            {{"tikiMode", "ptdl"}, {"maxPathDepth", "5"}, {"disableMis", "true"}, {"uniqueUnion", "false"},
                {"depthImportanceContribution", "4"}, {"depthRadianceContribution", "5"}},
            1, 5, true, false, 4, 5},
        // An engine mode outside the table keeps "bpt".
        {"beautyPassDev (vcm)", {{"tikiMode", "vcm"}, {"maxPathDepth", "3"}}, 4, 3, false, false, 0, 0},
        {"beautyPassDev2", dev2, 3, 128, true, true, 6, 9},
    };
    for (const Case& c : cases) {
        Tiki t {hv::didod_sdk::Node()};
        send(t, c.pairs);
        EXPECT_EQ(t.mode, c.mode) << c.name;
        EXPECT_EQ(t.maxPathDepth, c.depth) << c.name;
        EXPECT_EQ(t.disableMis, c.disableMis) << c.name;
        EXPECT_EQ(t.uniqueUnion, c.uniqueUnion) << c.name;
        EXPECT_EQ(t.depthImportanceContribution, c.importance) << c.name;
        EXPECT_EQ(t.depthRadianceContribution, c.radiance) << c.name;
    }
}

TEST(LegacySolver, SurvivalProbabilities)
{
    const struct {
        bool camera;
        uint32_t depth;
        float roughness, weight, expected;
    } cases[] = {
        {true, 3, 0.0f, 0.01f, 1.0f},
        {true, 3, 0.0f, 5e-10f, 0.0f},
        {true, 4, 0.5f, 0.2f, 0.6f},
        {true, 16, 0.5f, 0.2f, 0.35f}, // no blending above depth 15
        {true, 16, 0.0f, 0.9f, 0.9f},
        {true, 20, 0.93f, 0.01f, 1.0f},
        {true, 10, 0.0f, 5.0f, 0.99f},
        {true, 30, 0.99f, 1e-10f, 0.0f},
        {false, 2, 0.0f, 0.05f, 1.0f},
        {false, 3, 0.0f, 0.05f, 0.125f},
        {false, 3, 0.93f, 0.05f, 1.0f},
        {false, 5, 0.2f, 0.5f, 0.6f},
    };
    for (const auto& c : cases) {
        const float p = c.camera ? Tiki::cameraSurvival(c.depth, c.roughness, c.weight)
                                 : Tiki::lightSurvival(c.depth, c.roughness, c.weight);
        EXPECT_FLOAT_EQ(p, c.expected) << c.camera << " " << c.depth << " " << c.roughness << " " << c.weight;
    }
}

// An emitter shape whose side test answers as told.
struct SideShape : testmesh::TriangleMesh {
    bool lights = true;
    mutable bool lastReflects = false, lastTransmits = false;
    bool sideTest(const Instance&, bool reflects, bool transmits, float3, float3) const override
    {
        lastReflects = reflects;
        lastTransmits = transmits;
        return lights;
    }
};

struct EmitterWorld {
    explicit EmitterWorld(uint32_t n) : shapes(n), instances(n)
    {
        scene.resizeEmitterRecords(n, 0);
        for (uint32_t i = 0; i < n; ++i) {
            shapes[i] = std::make_unique<SideShape>();
            instances[i] = std::make_unique<Instance>();
            instances[i]->intersector = shapes[i].get();
            scene.lights.sampled[i].instance = instances[i].get();
        }
        solver.renderScene = &scene;
        material.sides.reflects = true;
        vertex.kind = PathVertex::kSurface;
        vertex.material = &material;
        vertex.hit = &hit;
    }
    double eval(uint32_t emitter, uint64_t mask, bool otherSide = false)
    {
        PathVertex e;
        e.kind = PathVertex::kEmitter;
        e.instance = instances[emitter].get();
        e.primitiveIndex = 0;
        return solver.evalDirectLight(vertex, e, otherSide, mask, e.position);
    }
    Scene scene;
    std::vector<std::unique_ptr<SideShape>> shapes;
    std::vector<std::unique_ptr<Instance>> instances;
    Tiki solver {hv::didod_sdk::Node()};
    Material material;
    MaterialHit hit;
    PathVertex vertex;
};

TEST(LegacySolver, DirectLightDensityFollowsTheMaskAndTheSides)
{
    {
        EmitterWorld w(3);
        EXPECT_DOUBLE_EQ(w.eval(0, 0b101), 0.5);
        EXPECT_DOUBLE_EQ(w.eval(2, 0b101), 0.5);
        EXPECT_EQ(w.eval(1, 0b101), 0.0); // not in the mask
        EXPECT_EQ(w.eval(0, 0), 0.0);
        // A shape that cannot light the point leaves the choice to the others.
        w.shapes[2]->lights = false;
        EXPECT_DOUBLE_EQ(w.eval(0, 0b101), 1.0);
        EXPECT_EQ(w.eval(2, 0b101), 0.0);
        EXPECT_TRUE(w.shapes[0]->lastReflects);
        EXPECT_FALSE(w.shapes[0]->lastTransmits);
        w.shapes[2]->lights = true;
        // A surface that only transmits, lit from its front side, takes no light sample; from
        // the other side it does; a thin transmitter does from either.
        w.material.sides = {false, true, false};
        w.hit.flags = MaterialHit::kFromOutside;
        EXPECT_EQ(w.eval(0, 0b111), 0.0);
        EXPECT_DOUBLE_EQ(w.eval(0, 0b111, true), 1.0 / 3.0);
        w.material.sides.thinTransmitter = true;
        EXPECT_DOUBLE_EQ(w.eval(0, 0b111), 1.0 / 3.0);
        // Direct lighting takes no sample at a medium vertex: its density there is 0.
        w.vertex.kind = PathVertex::kMedium;
        EXPECT_EQ(w.eval(1, 0b111), 0.0);
    }
    {
        EmitterWorld w(65);
        EXPECT_DOUBLE_EQ(w.eval(64, 0b1), 1.0 / 65.0); // the mask is ignored
        EXPECT_DOUBLE_EQ(w.eval(3, 0), 1.0 / 65.0);
        EXPECT_DOUBLE_EQ(w.solver.emitterPdf(w.scene.lights.sampled[3], 0), 1.0 / 65.0);
    }
    {
        EmitterWorld w(0);
        PathVertex e;
        EXPECT_EQ(w.solver.evalDirectLight(w.vertex, e, false, ~0ull, e.position), 0.0);
    }
}

TEST(LegacySolver, OutputSuffix)
{
    Tiki t {hv::didod_sdk::Node()};
    t.settings.renderId = 12;
    t.passes = 100;
    t.renderTimer.startTime = 1000;
    t.renderTimer.stopTime = 1000 + 65700000000ll;
    EXPECT_STREQ(t.outputSuffix(false).c_str(), "_DidodId12_bpt_Level18.29_sec65");
    send(t,
        {{"tikiMode", "pt"}, {"maxPathDepth", "5"}, {"uniqueUnion", "true"},
            {"depthImportanceContribution", "2"}, {"depthRadianceContribution", "1"},
            {"usePureRandoms", "true"}});
    t.settings.renderId = 0;
    t.passes = 0;
    t.renderTimer.stopTime = 1000 + 400000000ll;
    EXPECT_STREQ(
        t.outputSuffix(true).c_str(), "_DidodId0_ptmis_depth5_IR( 2-1 )_purernd_Level0.46_sec0_Denoised");
    Tiki u {hv::didod_sdk::Node()};
    u.passes = 1;
    send(u, {{"maxPathDepth", "9"}, {"tikiMode", "ptdl"}});
    EXPECT_STREQ(u.outputSuffix(false).c_str(), "_DidodId0_ptdl_Level1.00_sec0");
    send(u, {{"maxPathDepth", "8"}});
    EXPECT_STREQ(u.outputSuffix(false).c_str(), "_DidodId0_ptdl_depth8_Level1.00_sec0");
}

TEST(LegacyRecords, SavedListsGrowPastEightSlots)
{
    SubPath tree;
    ASSERT_TRUE(tree.allocate());
    EXPECT_EQ(tree.vertices.size, 512u);
    EXPECT_GE(tree.vertices.capacity, 513u);
    EXPECT_EQ(tree.savedSlots(), 8u);
    EXPECT_EQ(tree.scratch.depth, 0xFFFFFFFFu);
    EXPECT_EQ(tree.vertices[511].children[3], 0xFFFFFFFFu);
    EXPECT_EQ(tree.vertices[0].exitEntry, 0xFFFFFFFFu);
    EXPECT_EQ(tree.shadingPool.size, 0x380000u);
    // A branch nesting 20 deep: each level saves its list and restores it for the next child.
    for (int depth = 0; depth < 20; ++depth) {
        tree.lists[0].entries.push_back({nullptr, depth, depth});
        ASSERT_TRUE(tree.pushList());
        EXPECT_EQ(tree.listCount, uint32_t(depth + 1));
    }
    EXPECT_GE(tree.savedSlots(), 20u);
    const uint32_t grown = tree.savedSlots();
    for (int depth = 19; depth >= 0; --depth) {
        tree.lists[0].entries.size = 0;
        tree.restoreList();
        ASSERT_EQ(tree.lists[0].entries.size, uint64_t(depth + 1));
        EXPECT_EQ(tree.lists[0].entries[uint32_t(depth)].instance, depth);
        tree.popList();
    }
    EXPECT_EQ(tree.listCount, 0u);
    // A second walk as deep grows nothing.
    for (int depth = 0; depth < 20; ++depth) ASSERT_TRUE(tree.pushList());
    EXPECT_EQ(tree.savedSlots(), grown);
    tree.resetToRoot();
    EXPECT_EQ(tree.vertexCount, 1u);
    EXPECT_EQ(tree.listCount, 0u);
}

TEST(LegacyRecords, ExtendedRealsNeverOverflow)
{
    ExtendedReal p;
    for (int i = 0; i < 10; ++i) p *= 1e300;
    EXPECT_TRUE(std::isfinite(p.value));
    EXPECT_GT(p.exp2, 9000);
    for (int i = 0; i < 10; ++i) p *= 1e-300;
    EXPECT_NEAR(p.toDouble(), 1.0, 1e-9);
    ExtendedReal q;
    q *= 1e-300;
    q *= 1e-300;
    EXPECT_GT(q.value, 0.0);
    EXPECT_NEAR(std::log2(q.value) + q.exp2, std::log2(1e-300) * 2, 1e-6);
    ExtendedReal z;
    z *= 0.0;
    EXPECT_EQ(z.toDouble(), 0.0);
}

} // namespace
