// The path tracer's render passes: accumulation and resolve of every class against values computed
// here from the records' meaning, the bounds test, and pass creation from a scene's pass nodes.

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "didod/core/solvers/ziziro/Passes.h"

using hv::String;
using hv::didod::float3;
using hv::didod::uint2;
using namespace hv::didod::ziziro::cpu;
namespace sdk = hv::didod_sdk;

namespace {

void expectColour(float3 got, float3 want, char const* what)
{
    SCOPED_TRACE(what);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

template <class P>
std::unique_ptr<P> sized(uint2 size, uint32_t threads = 1)
{
    auto p = std::make_unique<P>();
    p->init(sdk::Node(), String(), size);
    p->clear();
    p->setThreadCount(threads);
    return p;
}

PassSample sampleAt(uint2 pixel)
{
    PassSample s;
    s.pixel = pixel;
    return s;
}

} // namespace

TEST(ZiziroPasses, EmptyPixelsResolveToEachClassBackground)
{
    struct Case {
        char const* name;
        std::unique_ptr<Passes::Pass> pass;
        float3 empty;
    };
    Case cases[] = {
        {"alpha", sized<Passes::Alpha>({2, 2}), {0, 0, 0}},
        {"uv", sized<Passes::UV>({2, 2}), {0, 0, 0}},
        {"material", sized<Passes::Material>({2, 2}), {0, 0, 0}},
        {"object", sized<Passes::Object>({2, 2}), {0, 0, 0}},
        {"albedo", sized<Passes::Albedo>({2, 2}), {0, 0, 0}},
        {"normal", sized<Passes::Normal>({2, 2}), {0, 0, 0}},
        {"tangent", sized<Passes::Tangent>({2, 2}), {0, 0, 0}},
        {"shadow", sized<Passes::Shadow>({2, 2}), {0, 0, 1}},
        {"depth", sized<Passes::Z>({2, 2}), {1, 1, 1}},
    };
    for (Case& c : cases) {
        c.pass->merge();
        expectColour(c.pass->resolve({1, 1}, 0), c.empty, c.name);
        // Outside the buffer: the same colour, whatever the count.
        expectColour(c.pass->resolve({2, 0}, 5), c.empty, c.name);
        expectColour(c.pass->resolve({0, 7}, 5), c.empty, c.name);
        // A sample outside the buffer changes nothing.
        float const frame[6] = {1, 0, 0, 0, 1, 0};
        PassSample s = sampleAt({5, 0});
        s.frame = frame;
        c.pass->accumulate(s);
        expectColour(c.pass->resolve({1, 1}, 0), c.empty, c.name);
    }
}

TEST(ZiziroPasses, DepthMapsTheImageRangeAndMissesToWhite)
{
    auto z = sized<Passes::Z>({3, 1}, 2);
    PassSample s;
    // Pixel 0: four hits at the nearest depth 2. Pixel 1: two hits at 2 of four samples. Pixel 2: the
    // farthest depth 6, from thread 1.
    for (int i = 0; i < 4; ++i) {
        s = sampleAt({0, 0});
        s.depth = 2.0f;
        z->accumulate(s);
    }
    for (int i = 0; i < 2; ++i) {
        s = sampleAt({1, 0});
        s.depth = 2.0f;
        z->accumulate(s);
    }
    s = sampleAt({2, 0});
    s.depth = 6.0f;
    s.threadIndex = 1;
    z->accumulate(s);
    // A thread index beyond the ranges is ignored, record and range alike.
    s.depth = 100.0f;
    s.threadIndex = 2;
    z->accumulate(s);
    z->merge();
    EXPECT_EQ(z->range.x, 2.0f);
    EXPECT_EQ(z->range.y, 6.0f);
    expectColour(z->resolve({0, 0}, 4), {0, 0, 0}, "all nearest");
    expectColour(z->resolve({1, 0}, 4), {0.5f, 0.5f, 0.5f}, "half missed");
    expectColour(z->resolve({2, 0}, 1), {1, 1, 1}, "farthest");
    // A sample count below the hit count gives the mean depth alone, never NaN.
    expectColour(z->resolve({0, 0}, 0), {0, 0, 0}, "count 0 with hits");

    // Every hit at one depth: every pixel is white.
    auto one = sized<Passes::Z>({2, 1});
    for (uint32_t x = 0; x < 2; ++x) {
        s = sampleAt({x, 0});
        s.depth = 3.0f;
        one->accumulate(s);
    }
    one->merge();
    expectColour(one->resolve({0, 0}, 1), {1, 1, 1}, "one depth");
    expectColour(one->resolve({1, 0}, 1), {1, 1, 1}, "one depth");

    // clearBuffer empties the ranges again.
    z->clearBuffer();
    z->merge();
    EXPECT_EQ(z->range.x, kEmptyRangeMinimum);
    EXPECT_EQ(z->range.y, 0.0f);
}

TEST(ZiziroPasses, AlphaCountSaturatesAtTheHalfPrecisionStep)
{
    auto a = sized<Passes::Alpha>({1, 1});
    for (int i = 0; i < 4096; ++i) a->accumulate(sampleAt({0, 0}));
    EXPECT_EQ(float(a->buffer.data[0]), 2048.0f);
    expectColour(a->resolve({0, 0}, 2048), {1, 1, 1}, "2048 samples");
    expectColour(a->resolve({0, 0}, 4096), {0.5f, 0.5f, 0.5f}, "4096 samples");
}

TEST(ZiziroPasses, ShadowRatioOfReceivedToUnoccludedLight)
{
    struct Case {
        float unoccluded, received;
        int adds;
        uint32_t samples;
        float3 want;
    };
    // v = (m / n) (g / t - 1) + 1 with sums t, g over m contributing samples.
    Case const cases[] = {
        {0.0f, 0.5f, 1, 2, {1, 0, 0}},
        {0.0f, 0.0f, 1, 2, {1, 1, 1}},
        {1.0f, 0.5f, 2, 4, {0.75f, 0.75f, 0.75f}},
        {1.0f, 0.0f, 4, 4, {0, 0, 0}},
        {1.0f, 1.0f, 3, 4, {1, 1, 1}},
    };
    for (Case const& c : cases) {
        auto p = sized<Passes::Shadow>({1, 1});
        for (int i = 0; i < c.adds; ++i) p->add({0, 0}, c.unoccluded, c.received);
        p->add({1, 0}, 1.0f, 1.0f); // outside: ignored
        expectColour(p->resolve({0, 0}, c.samples), c.want, "shadow");
    }
}

TEST(ZiziroPasses, ShadowRecordsAddedByManyThreadsToOnePixelSumExactly)
{
    // Eight threads add to one pixel at once; every partial sum is a multiple of 0.25 below 2^22, so
    // the float sums are exact and any lost update shows.
    auto p = sized<Passes::Shadow>({2, 1});
    constexpr int kThreads = 8, kAdds = 100000;
    std::atomic<int> ready {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) { }
            for (int i = 0; i < kAdds; ++i) p->add({1, 0}, 0.5f, 0.25f);
        });
    for (std::thread& t : threads) t.join();
    float3 const r = p->buffer.data[1];
    EXPECT_EQ(r.x, 0.5f * kThreads * kAdds);
    EXPECT_EQ(r.y, 0.25f * kThreads * kAdds);
    EXPECT_EQ(r.z, float(kThreads * kAdds));
    expectColour(p->buffer.data[0], {0, 0, 0}, "the other pixel");
    expectColour(p->resolve({1, 0}, kThreads * kAdds), {0.5f, 0.5f, 0.5f}, "resolved");
}

TEST(ZiziroPasses, SummedClassesResolveToClampedMeans)
{
    auto m = sized<Passes::Material>({1, 1});
    auto o = sized<Passes::Object>({1, 1});
    auto al = sized<Passes::Albedo>({1, 1});
    auto uv = sized<Passes::UV>({1, 1});
    float3 const colours[3] = {{0.2f, 0.4f, 3.0f}, {0.4f, 0.0f, 3.0f}, {0.6f, -1.0f, 3.0f}};
    for (float3 c : colours) {
        PassSample s = sampleAt({0, 0});
        s.materialColor = c;
        s.objectColor = c * 0.5f;
        s.albedo = c * 0.25f;
        s.uv = {c.x, c.z};
        m->accumulate(s);
        o->accumulate(s);
        al->accumulate(s);
        uv->accumulate(s);
    }
    expectColour(m->resolve({0, 0}, 3), {0.4f, 0.0f, 1.0f}, "material");
    expectColour(o->resolve({0, 0}, 3), {0.2f, 0.0f, 1.0f}, "object");
    expectColour(al->resolve({0, 0}, 3), {0.1f, 0.0f, 0.75f}, "albedo");
    expectColour(uv->resolve({0, 0}, 3), {0.4f, 1.0f, 0.0f}, "uv");
}

TEST(ZiziroPasses, NormalAndTangentKeepRunningMeans)
{
    auto n = sized<Passes::Normal>({1, 1});
    auto t = sized<Passes::Tangent>({1, 1});
    float const first[6] = {0.5f, -0.5f, 2.0f, 1.0f, 0.0f, -3.0f};
    float const second[6] = {1.0f, 0.5f, 2.0f, 0.0f, 1.0f, -3.0f};
    PassSample s = sampleAt({0, 0});
    s.frame = first;
    s.pixelSamples = 0; // replaces the record
    n->accumulate(s);
    t->accumulate(s);
    EXPECT_EQ(n->buffer.data[0], (float3 {0.5f, -0.5f, 2.0f}));
    EXPECT_EQ(t->buffer.data[0], (float3 {1.0f, 0.0f, -3.0f}));
    s.frame = second;
    s.pixelSamples = 3; // moves by 1 / 4 of the difference
    n->accumulate(s);
    t->accumulate(s);
    EXPECT_FLOAT_EQ(n->buffer.data[0].x, 0.625f);
    EXPECT_FLOAT_EQ(n->buffer.data[0].y, -0.25f);
    EXPECT_FLOAT_EQ(t->buffer.data[0].y, 0.25f);
    // Components beyond [-1, 1] are limited before the mapping to [0, 1].
    expectColour(n->resolve({0, 0}, 4), {0.8125f, 0.375f, 1.0f}, "normal");
    expectColour(t->resolve({0, 0}, 4), {0.875f, 0.625f, 0.0f}, "tangent");
    // A sample without a frame is ignored.
    s.frame = nullptr;
    n->accumulate(s);
    EXPECT_FLOAT_EQ(n->buffer.data[0].x, 0.625f);
}

TEST(ZiziroPasses, FailedAllocationLeavesAnEmptyBufferThatIgnoresSamples)
{
    struct Case {
        char const* name;
        std::unique_ptr<Passes::Pass> pass;
        float3 empty;
    };
    // The second allocation of init (the records; the first is the resolved image) fails.
    auto failing = [](auto pass) {
        hv::didod::detail::t_failAllocationAt = 2;
        pass->init(sdk::Node(), String(), {4, 4});
        hv::didod::detail::t_failAllocationAt = 0;
        pass->clear();
        pass->setThreadCount(1);
        return pass;
    };
    Case cases[] = {
        {"alpha", failing(std::make_unique<Passes::Alpha>()), {0, 0, 0}},
        {"depth", failing(std::make_unique<Passes::Z>()), {1, 1, 1}},
        {"normal", failing(std::make_unique<Passes::Normal>()), {0, 0, 0}},
        {"material", failing(std::make_unique<Passes::Material>()), {0, 0, 0}},
    };
    float const frame[6] = {1, 0, 0, 0, 1, 0};
    for (Case& c : cases) {
        PassSample s = sampleAt({1, 1});
        s.frame = frame;
        s.materialColor = {1, 1, 1};
        s.depth = 1.0f;
        c.pass->accumulate(s);
        c.pass->merge();
        expectColour(c.pass->resolve({1, 1}, 1), c.empty, c.name);
    }
    // A product above 32 bits leaves the buffer empty as well.
    auto big = sized<Passes::Albedo>({70000, 70000});
    EXPECT_EQ(big->buffer.count, 0u);
    EXPECT_EQ(big->buffer.width, 0u);
    big->accumulate(sampleAt({1, 1}));
    expectColour(big->resolve({1, 1}, 1), {0, 0, 0}, "too large");
}

namespace {

constexpr char const* kDerivedKinds = R"({
    "libInfo": { "name": "pass test kinds", "prefix": "t", "version": "1.0.0.0", "sdkVersion": "26.4.0.0" },
    "tNormal": { "bases": ["normalPass"] },
    "tBoth": { "bases": ["normalPass", "zPass"] }
})";

struct PassScene {
    sdk::Scene scene;
    sdk::Node settings;

    PassScene()
    {
        EXPECT_TRUE(scene.loadDefs(String("")));
        EXPECT_TRUE(scene.parseDefs(String(kDerivedKinds)));
        settings = scene.settings(true);
        sdk::Node beauty = scene.createNode(String("beautyPass"), String("beauty"), String());
        settings["beautyPass"].setNode(beauty);
    }
    sdk::Node add(char const* kind, char const* name)
    {
        sdk::Node n = scene.createNode(String(kind), String(name), String());
        EXPECT_FALSE(n.isNullHandle()) << kind;
        settings["extraPasses"].appendElement().setNode(n);
        return n;
    }
};

bool isZ(Passes::Pass* p) { return dynamic_cast<Passes::Z*>(p) != nullptr; }
bool isNormal(Passes::Pass* p)
{
    return dynamic_cast<Passes::Normal*>(p) && !dynamic_cast<Passes::Tangent*>(p);
}
bool isShadow(Passes::Pass* p) { return dynamic_cast<Passes::Shadow*>(p) != nullptr; }

} // namespace

TEST(ZiziroPassCreation, OnePassPerRecognisedNodeInSceneOrder)
{
    PassScene f;
    sdk::Node z = f.add("zPass", "depth");
    sdk::Node shadow = f.add("shadowPass", "shadow");
    Passes passes;
    passes.createPasses(f.scene, {4, 3});
    ASSERT_EQ(passes.all.size, 2u);
    ASSERT_EQ(passes.pixelPasses.size, 1u);
    ASSERT_EQ(passes.shadowPasses.size, 1u);
    EXPECT_TRUE(isZ(passes.all[0]));
    EXPECT_TRUE(isShadow(passes.all[1]));
    EXPECT_EQ(passes.pixelPasses[0], passes.all[0]);
    EXPECT_EQ(passes.shadowPasses[0], passes.all[1]);
    EXPECT_TRUE(passes.all[0]->node == z);
    EXPECT_TRUE(passes.all[1]->node == shadow);
    EXPECT_EQ(passes.all[0]->path, f.scene.outputPath(z));
    EXPECT_FALSE(passes.all[0]->path.isEmpty());
    EXPECT_EQ(passes.all[0]->image.size, 12u);

    // Destroying twice: the second call finds only null entries.
    passes.destroyPasses();
    EXPECT_EQ(passes.all.size, 2u);
    EXPECT_EQ(passes.all[0], nullptr);
    EXPECT_EQ(passes.pixelPasses[0], nullptr);
    passes.destroyPasses();
    EXPECT_EQ(passes.shadowPasses[0], nullptr);
}

TEST(ZiziroPassCreation, KindsDecideInTableOrder)
{
    struct Case {
        char const* kind;
        bool (*is)(Passes::Pass*);
    };
    Case const cases[] = {
        {"tNormal", isNormal},
        {"tBoth", isZ},
        {"normalPass", isNormal},
        {"tangentPass", [](Passes::Pass* p) { return dynamic_cast<Passes::Tangent*>(p) != nullptr; }},
        {"materialPass", [](Passes::Pass* p) { return dynamic_cast<Passes::Material*>(p) != nullptr; }},
        {"objectPass", [](Passes::Pass* p) { return dynamic_cast<Passes::Object*>(p) != nullptr; }},
        {"albedoPass", [](Passes::Pass* p) { return dynamic_cast<Passes::Albedo*>(p) != nullptr; }},
        {"alphaPass", [](Passes::Pass* p) { return dynamic_cast<Passes::Alpha*>(p) != nullptr; }},
        {"uvPass", [](Passes::Pass* p) { return dynamic_cast<Passes::UV*>(p) != nullptr; }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.kind);
        PassScene f;
        f.add(c.kind, "pass");
        Passes passes;
        passes.createPasses(f.scene, {2, 2});
        ASSERT_EQ(passes.all.size, 1u);
        EXPECT_TRUE(c.is(passes.all[0]));
    }
}

TEST(ZiziroPassCreation, FalsePassesAndTwinsAndRecreation)
{
    PassScene f;
    f.add("falsePass", "nothing");
    sdk::Node a = f.add("zPass", "depthA");
    sdk::Node b = f.add("zPass", "depthB");
    Passes passes;
    passes.createPasses(f.scene, {2, 2});
    ASSERT_EQ(passes.all.size, 2u);
    EXPECT_TRUE(passes.all[0]->node == a);
    EXPECT_TRUE(passes.all[1]->node == b);
    EXPECT_NE(passes.all[0]->path, passes.all[1]->path);

    // A second call starts afresh: same count, zeroed records.
    auto* z = static_cast<Passes::Z*>(passes.all[0]);
    z->setThreadCount(1);
    PassSample s = sampleAt({0, 0});
    s.depth = 5.0f;
    z->accumulate(s);
    passes.createPasses(f.scene, {2, 2});
    ASSERT_EQ(passes.all.size, 2u);
    auto* fresh = static_cast<Passes::Z*>(passes.all[0]);
    EXPECT_EQ(fresh->buffer.data[0], (hv::didod::float2 {0.0f, 0.0f}));
    EXPECT_EQ(fresh->threadRanges.size, 0u);

    // A zero width or height: passes with empty buffers.
    passes.createPasses(f.scene, {0, 4});
    ASSERT_EQ(passes.all.size, 2u);
    EXPECT_EQ(static_cast<Passes::Z*>(passes.all[0])->buffer.count, 0u);

    // No scene: no passes.
    passes.createPasses(sdk::Scene(), {2, 2});
    EXPECT_EQ(passes.all.size, 0u);
}
