// The render scene's ground-plane queries against the SDK scene's settings, and the statistics
// block of the developer log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/Mesh.h"
#include "didod/core/surfaces/Metaballs.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

const double kIdentity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

// The ground plane is the settings' "groundPlane" node; its material the node in its "material"
// input, of any material kind (the "material" kind itself is abstract).
TEST(RenderSceneGround, GroundPlaneAndItsMaterialComeFromTheSettings)
{
    sdk::Scene sdkScene = coreonly::coreScene();
    Scene scene;
    scene.sdkScene = sdkScene;
    EXPECT_TRUE(scene.groundPlaneNode().isNullHandle()) << "no ground plane set";
    EXPECT_TRUE(scene.groundPlaneMaterialNode().isNullHandle());

    sdk::Node ground = sdkScene.createNode(String("groundPlane"), String("ground"), String(""));
    ASSERT_FALSE(ground.isNullHandle());
    sdk::Input slot = sdkScene.settings(true)[String("groundPlane")];
    slot = ground;
    EXPECT_EQ(scene.groundPlaneNode(), ground);
    EXPECT_TRUE(scene.groundPlaneMaterialNode().isNullHandle()) << "no material connected";

    for (const char* kind : {"orenNayar", "sheet"}) {
        sdk::Node material = sdkScene.createNode(String(kind), String(kind), String(""));
        ASSERT_FALSE(material.isNullHandle()) << kind;
        sdk::Input m = ground[String("material")];
        m = material;
        EXPECT_EQ(scene.groundPlaneMaterialNode(), material) << kind;
    }
    // A node that is no material (the input refuses it, or holds something else): no material.
    sdk::Node mesh = sdkScene.createNode(String("mesh"), String("m"), String(""));
    sdk::Input m = ground[String("material")];
    m = mesh;
    const sdk::Node held = ground[String("material")].asNode(false, nullptr);
    if (!held.isNullHandle() && !held.isTypeOf("material"))
        EXPECT_TRUE(scene.groundPlaneMaterialNode().isNullHandle());
    else
        EXPECT_EQ(scene.groundPlaneMaterialNode(), held);

    // A settings slot holding another kind of node is no ground plane.
    slot = mesh;
    EXPECT_TRUE(scene.groundPlaneNode().isNullHandle());
    EXPECT_TRUE(scene.groundPlaneMaterialNode().isNullHandle());
}

std::vector<std::string> statisticsBlock(LogCapture& log)
{
    const std::vector<std::string> lines = log.lines();
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find("Scene Data:") != std::string::npos) return {lines.begin() + long(i), lines.end()};
    return {};
}

// The block lists the intersectors from 2 and the instances from 10 with their element counts,
// then the two sums; a scene of reserved slots only has header lines and totals of 0.
TEST(RenderSceneStatistics, LinesListTheListsPastTheReservedSlots)
{
    ::setenv("DIDOD_LOG_DEV", "1", 1); // read once per process: on when this test runs alone
    const bool on = logDevEnabled();
    Scene scene;
    {
        LogCapture log;
        scene.logSceneStatistics();
        const std::vector<std::string> want = {"Scene Data:", "  Num Intersectors: 2",
            "  Num Instances:    10", "  Intersectors:", "  Instances:", "  Total Elements Intersectors: 0",
            "  Total Elements Instances:    0"};
        EXPECT_EQ(statisticsBlock(log), on ? want : std::vector<std::string> {});
    }
    Mesh* mesh = scene.createMesh();
    ASSERT_NE(mesh, nullptr);
    ASSERT_TRUE(mesh->polygons.allocate(3));
    Metaballs* balls = scene.createMetaballs();
    ASSERT_NE(balls, nullptr);
    ASSERT_TRUE(balls->resize(5));
    ASSERT_NE(scene.createInstance(sdk::Path(), 1, mesh, kIdentity, nullptr, {}, false, false), nullptr);
    ASSERT_NE(scene.createInstance(sdk::Path(), 2, balls, kIdentity, nullptr, {}, false, false), nullptr);
    ASSERT_NE(scene.createInstance(sdk::Path(), 3, nullptr, kIdentity, nullptr, {}, false, false), nullptr);
    ASSERT_NE(scene.createInstance(sdk::Path(), 4, mesh, kIdentity, nullptr, {}, false, false), nullptr);
    LogCapture log;
    scene.logSceneStatistics();
    const std::vector<std::string> want = {"Scene Data:", "  Num Intersectors: 4", "  Num Instances:    14",
        "  Intersectors:", "    2: elems: 3", "    3: elems: 5", "  Instances:", "    10: elems: 3",
        "    11: elems: 5", "    12: elems: 0", "    13: elems: 3", "  Total Elements Intersectors: 8",
        "  Total Elements Instances:    11"};
    EXPECT_EQ(statisticsBlock(log), on ? want : std::vector<std::string> {});
}

} // namespace
