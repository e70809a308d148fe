// The transform-only road of the scene update, against the transforms a full update gives for the
// same scene.
#include <gtest/gtest.h>

#include <vector>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "tests/didod_core/UpdateSceneKit.h"

namespace {

using namespace hv::didod;
using updatekit::World;
namespace sdk = hv::didod_sdk;
using hv::String;

void move(sdk::Node x, double tx)
{
    x[String("steps")][0ul][String("xform")].set(
        hv::math::Mat4d {{1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, tx, 1, 0, 1}});
}

std::vector<float> copies(int n, float step)
{
    std::vector<float> m;
    for (int i = 0; i < n; ++i) m.insert(m.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, step * i, 0, 0, 1});
    return m;
}

// Every instance's transform by its id.
std::vector<std::pair<uint64_t, std::vector<double>>> transforms(const Scene& s)
{
    std::vector<std::pair<uint64_t, std::vector<double>>> out;
    for (uint64_t i = Scene::kReservedInstances; i < s.instances.size; ++i) {
        const Instance* in = s.instances[i];
        out.push_back({in->index, std::vector<double>(&in->transform[0][0], &in->transform[0][0] + 16)});
    }
    return out;
}

TEST(TransformRoad, MeshesAndShapesMoveInPlaceAsTheFullUpdatePlacesThem)
{
    World w;
    w.camera();
    const sdk::Node plain = w.mesh("plain");
    const sdk::Node ball = w.mesh("ball");
    ball[String("renderAs")].set(String("sphere"));
    const sdk::Node xp = w.place(plain), xb = w.place(ball);
    ASSERT_TRUE(w.update());
    const size_t count = w.render.instances.size;
    const Instance* before = w.render.instances[Scene::kReservedInstances];
    move(xp, 5);
    move(xb, -3);
    UpdateFlags flags;
    flags.xforms = true;
    ASSERT_TRUE(w.render.updateFromSdk(flags, false));
    EXPECT_FALSE(flags.instances) << "no fallback";
    EXPECT_EQ(w.render.instances.size, count);
    EXPECT_EQ(w.render.instances[Scene::kReservedInstances], before) << "updated in place";
    const auto road = transforms(w.render);
    ASSERT_TRUE(w.update());
    const auto full = transforms(w.render);
    ASSERT_EQ(road.size(), full.size());
    for (size_t i = 0; i < road.size(); ++i) {
        EXPECT_EQ(road[i].first, full[i].first);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(road[i].second[k], full[i].second[k], 1e-12) << i << " " << k;
    }
    EXPECT_NE(road[0].second, road[1].second);
}

TEST(TransformRoad, InstancerCopiesBeyondTheirMatricesKeepThemAndAFixedLightFallsBack)
{
    World w;
    w.camera();
    const sdk::Node cube = w.mesh("cube");
    sdk::Node many = w.make("instancer", "many");
    updatekit::setBuffer(many[String("steps")][0ul][String("instances")], hv::DataType::Mat4f, copies(5, 2));
    many[String("children")].appendElement().set(cube);
    w.s.world(true)[String("children")].appendElement().set(many);
    ASSERT_TRUE(w.update());
    ASSERT_EQ(w.render.instances.size, Scene::kReservedInstances + 5);
    updatekit::setBuffer(many[String("steps")][0ul][String("instances")], hv::DataType::Mat4f, copies(3, 10));
    UpdateFlags flags;
    flags.xforms = true;
    ASSERT_TRUE(w.render.updateFromSdk(flags, false));
    for (uint64_t k = 0; k < 5; ++k) {
        const Instance* in = w.render.instances[Scene::kReservedInstances + k];
        EXPECT_DOUBLE_EQ(in->transform[0][3], (k < 3 ? 10.0 : 2.0) * double(k)) << k;
    }

    // A directional light cannot be placed in place: the walk stops and the full road follows.
    const sdk::Node sunlight = w.add("directionalLight", "sunlight");
    ASSERT_TRUE(w.update());
    updatekit::setBuffer(many[String("steps")][0ul][String("instances")], hv::DataType::Mat4f, copies(3, 20));
    UpdateFlags again;
    again.xforms = true;
    ASSERT_TRUE(w.render.updateFromSdk(again, false));
    EXPECT_TRUE(again.instances);
    EXPECT_TRUE(again.instanceXforms);
    bool sawCopy = false;
    for (uint64_t i = Scene::kReservedInstances; i < w.render.instances.size; ++i) {
        const Instance* in = w.render.instances[i];
        if (in->step == 1) {
            sawCopy = true;
            EXPECT_DOUBLE_EQ(in->transform[0][3], 20.0);
        }
    }
    EXPECT_TRUE(sawCopy);
}

} // namespace
