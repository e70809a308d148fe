// The scene handle through the scene container: lists, well-known nodes, camera resolution,
// thread counts, events, undo scopes and removal by node list.
#include <gtest/gtest.h>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/os/System.h"

namespace {

using namespace hv::didod_sdk;
using hv::String;
using hv::StringVector;

struct Fixture {
    didod_test::LogRecorder log; // first: the recorder replays start-up lines
    Scene scene;
    Fixture() { scenekit::defineCoreKinds(static_cast<impl::Scene*>(scene.impl())); }
    Node make(const char* type, const char* name)
    {
        return scene.createNode(String(type), String(name), String());
    }
};

// A camera with a resolution, its settings node holding the preview scale.
Node cameraOf(Fixture& f, double width, double height, double iprScale)
{
    scenekit::makeStage(static_cast<impl::Scene*>(f.scene.impl()));
    Node cam = f.make("camera", "cam");
    cam.createInput(String("resolution"), AttrType::Vec2).set(hv::math::Vec2d {{width, height}});
    f.scene.settings(true).createInput(String("iprScale"), AttrType::Real).set(iprScale);
    return cam;
}

TEST(HandleScene, NodeListsComeInNodeOrder)
{
    Fixture f;
    Node a = f.make("mesh", "a");
    Node b = f.make("texture", "b");
    Node c = f.make("mesh", "c");
    NodeVector all = f.scene.nodes(String(), false);
    NodeVector listed = f.scene.nodes(StringVector(), false);
    ASSERT_EQ(all.size(), listed.size());
    for (unsigned long i = 0; i < all.size(); ++i) EXPECT_TRUE(all[i] == listed[i]);
    NodeVector meshes = f.scene.nodes(String("geometry"), false);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_TRUE(meshes[0] == a);
    EXPECT_TRUE(meshes[1] == c);
    NodeVector found = f.scene.findNodes(StringVector {"c", "nobody", "a"}, false, false);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_TRUE(found[0] == c);
    EXPECT_TRUE(f.scene.findNodes(StringVector {"nobody"}, false, false).empty());
    EXPECT_EQ(f.scene.defCategories().size(), 10u);
    EXPECT_FALSE(f.scene.defs(String()).empty());
    EXPECT_TRUE(f.scene.findDef(f.scene.defCount()).isNullHandle());

    const StringVector removed = f.scene.removeNodes(NodeVector {a, Node(), b});
    EXPECT_TRUE(removed.contains(String("a")));
    EXPECT_TRUE(removed.contains(String("b")));
    EXPECT_TRUE(f.scene.findNode(String("a")).isNullHandle());
    EXPECT_FALSE(f.scene.findNode(String("c")).isNullHandle());
}

TEST(HandleScene, WellKnownNodesAndProtectedRemoval)
{
    Fixture f;
    EXPECT_TRUE(f.scene.cameraPath().isNullHandle());
    Node world = f.scene.world(true);
    ASSERT_FALSE(world.isNullHandle());
    EXPECT_TRUE(world.isTypeOf(String("xform")));
    EXPECT_TRUE(f.scene.world(false) == world);
    EXPECT_FALSE(f.scene.state(false).isNullHandle());
    EXPECT_FALSE(f.scene.global(false).isNullHandle());
    EXPECT_FALSE(f.scene.canRemoveNode(world));
    f.log.clear();
    EXPECT_FALSE(f.scene.removeNode(world));
    EXPECT_TRUE(f.log.contains("Cannot remove node"));
    EXPECT_TRUE(f.scene.world(false) == world);
    EXPECT_TRUE(f.scene.camera().isNullHandle());
    EXPECT_TRUE(f.scene.extraPasses().empty());
}

TEST(HandleScene, ResolutionFollowsThePreviewScaleAndPixelCap)
{
    struct Case {
        double w, h, scale;
        bool preview, fullSize;
        unsigned rw, rh;
    };
    for (Case c : {Case {10, 20, 100, false, false, 32, 32}, Case {4000, 3000, 100, false, false, 1662, 1247},
             Case {4000, 3000, 100, false, true, 4000, 3000}, Case {1920, 1080, 25, true, false, 480, 270},
             Case {1920, 1080, 5, true, false, 192, 108}, Case {1920, 1080, 150, true, false, 1920, 1080},
             Case {1920, 1080, 25, false, false, 1920, 1080}}) {
        Fixture f;
        Node cam = cameraOf(f, c.w, c.h, c.scale);
        const hv::math::Vec2u r = Scene::resolution(cam, c.preview, c.fullSize);
        EXPECT_EQ(r[0], c.rw) << c.w << "x" << c.h << " scale " << c.scale;
        EXPECT_EQ(r[1], c.rh) << c.w << "x" << c.h << " scale " << c.scale;
    }
    const hv::math::Vec2u none = Scene::resolution(Node(), false, false);
    EXPECT_EQ(none[0] + none[1], 0u);
}

TEST(HandleScene, RegionsOfTheCameraRegionNode)
{
    Fixture f;
    Node cam = cameraOf(f, 1920, 1080, 100);
    Region r = Scene::region(cam, false, false, false);
    EXPECT_EQ(r.width + r.height + r.x + r.y, 0) << "no region node";
    Node area = f.make("texture", "area");
    area.createInput(String("offset"), AttrType::Vec2).set(hv::math::Vec2d {{-20, 10}});
    Input size = area.createInput(String("size"), AttrType::Vec2);
    size.set(hv::math::Vec2d {{100, 100}});
    cam.createInput(String("region"), AttrType::Node).setNode(area);
    r = Scene::region(cam, false, false, true);
    EXPECT_EQ(r.width, 80);
    EXPECT_EQ(r.height, 100);
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 10);
    size.set(hv::math::Vec2d {{-5, -7}});
    r = Scene::region(cam, false, false, false);
    EXPECT_EQ(r.width, 0);
    EXPECT_EQ(r.height, 0);
    EXPECT_EQ(r.x, -20);
}

TEST(HandleScene, ThreadCountsAreAtLeastOne)
{
    const long p = hv::os::numLogicalProcessors(-1);
    EXPECT_EQ(Scene::computeNumThreads(0), p);
    EXPECT_EQ(Scene::computeNumThreads(3), 3);
    EXPECT_EQ(Scene::computeNumThreads(-p), 1);
    EXPECT_EQ(Scene::computeNumThreads(-p - 1), 1);
    if (p > 2) {
        EXPECT_EQ(Scene::computeNumThreads(-2), p - 2);
    }
    Fixture f;
    scenekit::makeStage(static_cast<impl::Scene*>(f.scene.impl()));
    Input threads = f.scene.settings(false).input(String("threads"));
    threads.set(-100000l);
    EXPECT_EQ(f.scene.numThreads(false), 1);
    threads.set(2l);
    EXPECT_EQ(f.scene.numThreads(false), 2);
}

TEST(HandleScene, EventsNestAndScopesPair)
{
    Fixture f;
    EXPECT_TRUE(f.scene.eventsEnabled());
    f.scene.disableEvents();
    f.scene.disableEvents();
    f.scene.enableEvents();
    EXPECT_FALSE(f.scene.eventsEnabled());
    f.scene.enableEvents();
    EXPECT_TRUE(f.scene.eventsEnabled());
    f.scene.enableEvents();
    EXPECT_TRUE(f.scene.eventsEnabled()) << "an enable without a disable stays at 0";
    {
        Scene::DisableEvents off(f.scene);
        EXPECT_FALSE(f.scene.eventsEnabled());
        Scene::EventScope group(f.scene);
        EXPECT_TRUE(f.scene.inEventGroup());
    }
    EXPECT_TRUE(f.scene.eventsEnabled());
    EXPECT_FALSE(f.scene.inEventGroup());

    f.scene.enableUndo();
    {
        Scene::UndoScope undo(f.scene, String("Make two"), String("Remove two"));
        EXPECT_TRUE(f.scene.inUndoGroup());
        f.make("mesh", "one");
        f.make("mesh", "two");
    }
    EXPECT_FALSE(f.scene.inUndoGroup());
    EXPECT_TRUE(f.scene.canUndo());
    EXPECT_TRUE(f.scene.undo(0));
    EXPECT_TRUE(f.scene.findNode(String("two")).isNullHandle());
}

} // namespace

namespace {

TEST(HandleScene, BuiltInIconsAreFoundAndRendered)
{
    const hv::StringVector names = Scene::svgIconNames();
    ASSERT_FALSE(names.empty());
    const String name = names[0];
    EXPECT_FALSE(Scene::findSvg(name).isEmpty());
    Svg icon = Scene::renderSvg(name, 24, 24, 0, false);
    ASSERT_FALSE(icon.isNullHandle());
    EXPECT_TRUE(icon.ok()) << icon.status().buf();
    EXPECT_EQ(icon.xres(), 24);
    EXPECT_TRUE(Scene::findSvg(String("no such icon anywhere")).isEmpty());
    Svg none = Scene::renderSvg(String("no such icon anywhere"), 24, 24, 0, false);
    EXPECT_FALSE(none.isNullHandle());
    EXPECT_FALSE(none.ok());
}

} // namespace
