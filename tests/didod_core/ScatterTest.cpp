// Scatter nodes: the random streams against PCG32 written out here, the distribution's guards and
// orientation modes, its independence of the thread that computes it, and the buffers the update
// writes into the nodes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/raytrace/Intersector.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/update/ScatterDistribution.h"
#include "tests/didod_core/UpdateSceneKit.h"

namespace {

using namespace hv::didod;
using updatekit::World;
namespace sdk = hv::didod_sdk;
using hv::String;
using Matrices = hv::ds::Vector<hv::math::Mat4f>;

// PCG32 with XSH RR output, from its published description.
uint32_t pcgOutput(uint64_t& state, uint64_t increment)
{
    const uint64_t old = state;
    state = old * 6364136223846793005ull + increment;
    const uint32_t x = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
    const uint32_t r = static_cast<uint32_t>(old >> 59);
    return (x >> r) | (x << ((32 - r) & 31));
}

TEST(Scatter, StreamsAreThreePcg32GeneratorsInTurn)
{
    uint64_t s[3] = {0xa1a78eff64b63899ull, 0xf9f9832cb14bb7c8ull, 0x3769e1c24c9fbe5aull};
    const uint64_t inc[3] = {0x10a5b9d5ull, 0x10a5b9d7ull, 0x10a5b9d1ull};
    std::vector<float> v(3 * 100);
    ScatterStreams().draw(v.data(), 100);
    for (int i = 0; i < 100; ++i)
        for (int g = 0; g < 3; ++g) {
            const float expected = float(pcgOutput(s[g], inc[g])) * 2.3283063e-10f;
            EXPECT_EQ(v[3 * i + g], expected) << i << " " << g;
            EXPECT_LT(v[3 * i + g], 1.0f);
        }
}

// A cube mesh in the world and a scatter node over it (children: a small mesh).
struct Field {
    World w;
    sdk::Node ground = w.mesh("ground");
    sdk::Node groundXform = w.place(ground);
    std::vector<sdk::Node> scatters;

    Field() { w.camera(); }

    sdk::Node scatter(const char* name, std::vector<sdk::Node> surfaces)
    {
        sdk::Node s = w.make("scatter", name);
        for (const sdk::Node& m : surfaces) s[String("surfaces")].appendElement().set(m);
        s[String("children")].appendElement().set(w.mesh((std::string(name) + "_leaf").c_str()));
        w.s.world(true)[String("children")].appendElement().set(s);
        scatters.push_back(s);
        return s;
    }
    // The tables the update builds, for the ground mesh (after an update built its geometry).
    NodeMap<sdk::PathVector> paths;
    NodeMap<Mesh*> meshes;
    void tables()
    {
        paths.insert(ground, w.s.pathsTo(ground, false));
        Intersector* const* built = w.render.meshTable.find(ground);
        ASSERT_NE(built, nullptr);
        meshes.insert(ground, dynamic_cast<Mesh*>(*built));
        ASSERT_NE(*meshes.find(ground), nullptr);
    }
    Matrices build(const sdk::Node& s)
    {
        sdk::NodeVector surfaces;
        surfaces.push_back(ground);
        Matrices out;
        EXPECT_EQ(buildScatterInstances(s, surfaces, paths, meshes, out), 1);
        return out;
    }
};

float axisLength(const hv::math::Mat4f& m, int k)
{
    return std::sqrt(
        m.m[4 * k] * m.m[4 * k] + m.m[4 * k + 1] * m.m[4 * k + 1] + m.m[4 * k + 2] * m.m[4 * k + 2]);
}

TEST(Scatter, DensityAndZeroGuardsFollowTheDraws)
{
    Field f;
    sdk::Node s = f.scatter("s", {f.ground});
    ASSERT_TRUE(f.w.update());
    f.tables();
    s[String("density")].set(20000ul);
    s[String("maxInstances")].set(1000000ul);
    s[String("densityMultiplier")].set(0.0);
    s[String("scale")].set(hv::math::Vec3d {{0, 0, 0}});
    s[String("scaleVariation")].set(hv::math::Vec3d {{0, 0, 0}});
    const Matrices out = f.build(s);
    // The candidates the mesh gives, and the survivors the second stream says: 1e-4 > V[3i + 1].
    Vector<float3, true> points;
    Vector<Frame> frames;
    Vector<float2, true> records;
    (*f.meshes.find(f.ground))
        ->scatterInstances(points, frames, records, s[String("density")], s[String("maxInstances")]);
    ASSERT_GT(points.size, 50000u);
    std::vector<float> v(3 * points.size);
    ScatterStreams().draw(v.data(), points.size);
    uint64_t survivors = 0;
    for (uint64_t i = 0; i < points.size; ++i) survivors += 1e-4f > v[3 * i + 1];
    EXPECT_GT(survivors, 0u) << "a multiplier of 0 becomes 1e-4";
    EXPECT_EQ(out.size, survivors);
    for (uint64_t i = 0; i < out.size; ++i)
        for (int k = 0; k < 3; ++k) {
            // Scale 0 becomes 1e-4, variation 0 a half-width of 5e-5.
            const float l = axisLength(out.data[i], k);
            EXPECT_GE(l, 5e-5f * 0.999f);
            EXPECT_LE(l, 1.5e-4f * 1.001f);
        }
}

TEST(Scatter, OrientationModesAndTheNearSingularWorldTransform)
{
    Field f;
    sdk::Node s = f.scatter("s", {f.ground});
    // The ground turned a quarter about x and scaled up: its local z is world -y.
    f.groundXform[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{2, 0, 0, 0, 0, 0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 1}});
    ASSERT_TRUE(f.w.update());
    f.tables();
    s[String("angleVariation")].set(hv::math::Vec3d {{0, 0, 0}});
    s[String("scaleVariation")].set(hv::math::Vec3d {{0, 0, 0}});
    struct Case {
        const char* orientation;
        float3 worldZ; // where every instance's local z ends up, zero: any
    };
    for (const Case& c : {Case {"VERTICALworld", {0, 0, 1}}, Case {"verticalLocal", {0, -1, 0}},
             Case {"normal", {}}, Case {"anything", {}}}) {
        SCOPED_TRACE(c.orientation);
        s[String("orientation")].set(String(c.orientation));
        const Matrices out = f.build(s);
        ASSERT_GT(out.size, 0u);
        for (uint64_t i = 0; i < out.size; ++i) {
            const float* m = out.data[i].m;
            const float l = axisLength(out.data[i], 2);
            if (hv::didod::dot(c.worldZ, c.worldZ) == 0) continue;
            EXPECT_NEAR(m[8] / l, c.worldZ.x, 1e-3f);
            EXPECT_NEAR(m[9] / l, c.worldZ.y, 1e-3f);
            EXPECT_NEAR(m[10] / l, c.worldZ.z, 1e-3f);
        }
    }
    // "normal" and an unknown text are the same mode.
    s[String("orientation")].set(String("normal"));
    const Matrices a = f.build(s);
    s[String("orientation")].set(String("anything"));
    const Matrices b = f.build(s);
    ASSERT_EQ(a.size, b.size);
    for (uint64_t i = 0; i < a.size; ++i)
        for (int k = 0; k < 16; ++k) EXPECT_EQ(a.data[i].m[k], b.data[i].m[k]);
    // A path axis shorter than 1e-5: the world-vertical mode is the local one.
    float d[16] = {1e-6f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float frame[3][3];
    verticalWorldFrame(d, frame);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(frame[r][c], r == c ? 1.0f : 0.0f);
}

TEST(Scatter, ResultsDoNotDependOnTheThreadOrTheCall)
{
    Field f;
    for (int i = 0; i < 16; ++i) {
        sdk::Node s = f.scatter(("s" + std::to_string(i)).c_str(), {f.ground});
        s[String("density")].set(static_cast<unsigned long>(200 + 50 * i));
        s[String("angle")].set(hv::math::Vec3d {{0.1 * i, 0.5, 0.5}});
    }
    ASSERT_TRUE(f.w.update());
    f.tables();
    std::vector<std::vector<float>> serial;
    for (const sdk::Node& s : f.scatters) {
        const Matrices m = f.build(s);
        serial.emplace_back(&m.data[0].m[0], &m.data[0].m[0] + 16 * m.size);
    }
    for (unsigned workers : {1u, 2u, std::max(2u, std::thread::hardware_concurrency())}) {
        std::vector<std::vector<float>> parallel(f.scatters.size());
        std::vector<std::thread> threads;
        std::atomic<size_t> next {0};
        // Path objects cache their steps: every node gets paths of its own, as the update gives them.
        std::vector<std::unique_ptr<NodeMap<sdk::PathVector>>> own;
        for (size_t i = 0; i < f.scatters.size(); ++i) {
            own.push_back(std::make_unique<NodeMap<sdk::PathVector>>());
            own.back()->insert(f.ground, f.w.s.pathsTo(f.ground, false));
        }
        for (unsigned t = 0; t < workers; ++t)
            threads.emplace_back([&] {
                for (size_t i; (i = next.fetch_add(1)) < f.scatters.size();) {
                    sdk::NodeVector surfaces;
                    surfaces.push_back(f.ground);
                    Matrices out;
                    buildScatterInstances(f.scatters[i], surfaces, *own[i], f.meshes, out);
                    parallel[i].assign(&out.data[0].m[0], &out.data[0].m[0] + 16 * out.size);
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(parallel, serial) << workers << " workers";
    }
}

TEST(Scatter, TheUpdateWritesMat4fNullOrNothing)
{
    Field f;
    sdk::Node live = f.scatter("live", {f.ground, f.ground});
    sdk::Node barren = f.scatter("barren", {f.ground});
    barren[String("density")].set(0ul);
    sdk::Node unresolved = f.scatter("unresolved", {f.w.make("sphere", "ball")});
    sdk::Node untouched = f.scatter("untouched", {});
    if (untouched[String("steps")].inputCount() == 0) untouched[String("steps")].appendElement();
    updatekit::setBuffer(untouched[String("steps")][0ul][String("instances")], hv::DataType::Mat4f,
        std::vector<float> {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    ASSERT_TRUE(f.w.update());
    auto buffer = [](const sdk::Node& s) {
        return s[String("steps")][0ul][String("instances")].asBuffer(false, nullptr);
    };
    const hv::BufRef a = buffer(live), b = buffer(barren), c = buffer(unresolved), d = buffer(untouched);
    EXPECT_EQ(a.type, hv::DataType::Mat4f);
    EXPECT_GT(a.count, 0u);
    EXPECT_EQ(b.type, hv::DataType::Mat4f) << "processed without candidates: an empty Mat4f buffer";
    EXPECT_EQ(b.count, 0u);
    EXPECT_EQ(c.count, 0u) << "no surface resolved: the Null buffer";
    EXPECT_NE(c.type, hv::DataType::Mat4f);
    EXPECT_EQ(d.count, 1u) << "no surfaces: the buffer is left alone";
    // The live node's copies became render instances; a mesh listed twice is scattered on once.
    f.tables();
    Matrices once = f.build(live);
    EXPECT_EQ(a.count, once.size);
    uint64_t copiesOfLive = 0;
    for (uint64_t i = Scene::kReservedInstances; i < f.w.render.instances.size; ++i) {
        const Instance* in = f.w.render.instances[i];
        copiesOfLive += in->step != UINT64_MAX
            && std::string(in->path.path().buf()).find("|live|") != std::string::npos;
    }
    EXPECT_EQ(copiesOfLive, a.count);
}

} // namespace
