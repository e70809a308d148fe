// Environment gathering over tiny SDK scenes: slot choice through image-dome overrides
// (cycles included), sun disks and instances, sun emitters, the freeing of old positions
// and the render-flag marks.
#include <gtest/gtest.h>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/Watchdog.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/node/LibInfo.h"
#include "tests/didod_sdk/SceneTestKit.h"

extern "C" bool rtSunInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool rtSunFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
// The sun's orientation: a quarter turn about z.
extern "C" bool rtSunEval(hv::didod_sdk::EvalCtx*, void* result)
{
    *static_cast<hv::math::Mat3d*>(result) = hv::math::Mat3d {{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    return true;
}

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using scenekit::AttrType;
using scenekit::INode;

struct Fixture {
    LogCapture log;
    scenekit::SceneRef s;
    sdk::impl::LibInfo* lib = hv::newCounted<sdk::impl::LibInfo>();
    scenekit::Stage st {};
    Scene scene;
    std::vector<sdk::impl::Node*> suns;

    Fixture()
    {
        scenekit::defineCoreKinds(s.get());
        st = scenekit::makeStage(s.get());
        scenekit::define(s.get(), "environment", {}, {});
        scenekit::define(s.get(), "colorDome", {"environment"}, {});
        scenekit::define(s.get(), "skyDome", {"environment"}, {});
        scenekit::define(s.get(), "imageDome", {"environment"}, {{"overrides", AttrType::Object}});
        scenekit::define(s.get(), "solarContext", {}, {}, {{"outXform", AttrType::Mat3}});
        scenekit::define(s.get(), "sun", {"solarContext"}, {}, {{"outXform", AttrType::Mat3}});
        scenekit::define(s.get(), "rtSun", {"solarContext", "sun"}, {}, {{"outXform", AttrType::Mat3}});
        scenekit::define(
            s.get(), "rtSky", {"environment", "skyDome", "solarContext"}, {}, {{"outXform", AttrType::Mat3}});
        st.settings->createInput("sun", AttrType::Node);
        const auto& text = sdk::coreQndText();
        lib->loadLibrary(
            hv::String("didod_nodes.qnd"), hv::String(reinterpret_cast<const char*>(text.data), text.size));
        lib->resolveNodeProcs(hv::String("rtSun"));
        lib->resolveNodeProcs(hv::String("rtSky"));
        scene.sdkScene = sdk::Scene(s.get());
    }
    ~Fixture()
    {
        for (auto* n : suns) n->nodeFree();
        lib->decRef();
    }
    sdk::Node make(const char* type, const char* name) { return sdk::Node(s->createNode(type, name, "")); }
    sdk::Node makeSun(const char* type, const char* name)
    {
        auto* n = static_cast<sdk::impl::Node*>(s->createNode(type, name, ""));
        // The eval callbacks are found under the kind's own name.
        lib->resolveNodeProcs(hv::String(type));
        n->bindNodeProcs(lib);
        n->nodeInit();
        suns.push_back(n);
        return sdk::Node(n);
    }
    // dome["overrides"][role] = target
    void override(const sdk::Node& dome, const char* role, const sdk::Node& target)
    {
        scenekit::IInput* overrides = scenekit::in(dome.impl(), "overrides");
        scenekit::IInput* in = overrides->input(hv::String(role));
        if (!in) in = overrides->createInput(role, AttrType::Node);
        in->setNode(target.impl());
    }
    void setSceneSun(const sdk::Node& sun) { scenekit::in(st.settings, "sun")->setNode(sun.impl()); }
    const EnvironmentSlot& slot(unsigned i) const { return scene.environment.slots[i]; }
};

extern "C" bool rtSkyInit(hv::didod_sdk::interfaces::INode* n, void** d) { return rtSunInit(n, d); }
extern "C" bool rtSkyFree(hv::didod_sdk::interfaces::INode* n, void** d) { return rtSunFree(n, d); }
extern "C" bool rtSkyEval(hv::didod_sdk::EvalCtx* c, void* r) { return rtSunEval(c, r); }

const UpdateFlags kNoFlags {};

TEST(EnvironmentGathering, NoEnvironmentGivesDefaultColourDomes)
{
    Fixture f;
    EXPECT_TRUE(f.scene.resolveEnvironment(sdk::Node(), sdk::Node(), kNoFlags));
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(f.scene.environment.current[i], &f.slot(i).colorEnv);
        EXPECT_TRUE(f.slot(i).colorEnv.node.isNullHandle());
        EXPECT_EQ(f.slot(i).sunInstance, nullptr);
        EXPECT_EQ(f.slot(i).sunDisk.radius, 0.0f);
        EXPECT_TRUE(f.slot(i).sunEmitter.sunNode.isNullHandle());
    }
    for (uint32_t p = 2; p < 10; ++p) EXPECT_EQ(f.scene.instances[p], nullptr);
}

TEST(EnvironmentGathering, ASunPlacesDisksAndInstancesInEverySlot)
{
    Fixture f;
    const sdk::Node dome = f.make("colorDome", "dome");
    const sdk::Node sun = f.makeSun("rtSun", "sun");
    f.setSceneSun(sun);
    f.scene.resolveEnvironment(dome, f.scene.sunNode(), kNoFlags);
    for (unsigned i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const EnvironmentSlot& s = f.slot(i);
        EXPECT_EQ(f.scene.environment.current[i], &s.colorEnv);
        EXPECT_EQ(s.sunDisk.radius, 1.0f);
        EXPECT_EQ(s.sunDisk.localBounds[0], -1.0f);
        EXPECT_EQ(s.sunDisk.localBounds[5], 0.0f);
        EXPECT_TRUE(s.sunDisk.needsBuild);
        EXPECT_EQ(s.sunDisk.node, sun);
        ASSERT_EQ(s.sunInstance, f.scene.instances[2 * i + 3]);
        ASSERT_NE(s.sunInstance, nullptr);
        EXPECT_EQ(s.sunInstance->material, &s.sunEmitter);
        // The upper 3x3 is the transpose of the sun's matrix; no translation.
        EXPECT_EQ(s.sunInstance->transform[0][1], -1.0);
        EXPECT_EQ(s.sunInstance->transform[1][0], 1.0);
        EXPECT_EQ(s.sunInstance->transform[0][3], 0.0);
        EXPECT_EQ(s.sunEmitter.sunNode, sun);
        EXPECT_EQ(s.sunEmitter.environment, &s.colorEnv);
        // Background, reflection and refraction are marked; illumination is not.
        EXPECT_EQ((s.sunInstance->renderFlags & 0x200) != 0, i != 1);
    }

    // Resolving again without the flag keeps the emitters; the settings flag re-reads them.
    EnvironmentSlot& s0 = f.scene.environment.slots[0];
    s0.sunEmitter.sunNode = sdk::Node();
    f.scene.resolveEnvironment(dome, f.scene.sunNode(), kNoFlags);
    EXPECT_TRUE(s0.sunEmitter.sunNode.isNullHandle());
    UpdateFlags settings;
    settings.settings = true;
    f.scene.resolveEnvironment(dome, f.scene.sunNode(), settings);
    EXPECT_EQ(s0.sunEmitter.sunNode, sun);

    // clearEnvironment still reads the scene's own sun into the changed slots.
    f.scene.resolveEnvironment(f.make("skyDome", "sky"), sdk::Node(), kNoFlags);
    f.scene.clearEnvironment(kNoFlags);
    EXPECT_EQ(f.slot(2).sunEmitter.sunNode, sun);
    EXPECT_EQ(f.slot(2).sunDisk.radius, 0.0f);
    EXPECT_EQ(f.scene.instances[7], nullptr);
}

TEST(EnvironmentGathering, ASkyWithoutASunLightsFromItsOwnNode)
{
    Fixture f;
    const sdk::Node sky = f.makeSun("rtSky", "sky"); // a sky that is its own solar context
    f.scene.resolveEnvironment(sky, sdk::Node(), kNoFlags);
    for (unsigned i = 0; i < 4; ++i) {
        const EnvironmentSlot& s = f.slot(i);
        EXPECT_EQ(f.scene.environment.current[i], &s.skyEnv);
        EXPECT_EQ(s.sunDisk.node, sky);
        EXPECT_NE(f.scene.instances[2 * i + 3], nullptr);
        EXPECT_EQ(s.sunEmitter.sunNode, sky);
        EXPECT_EQ(s.sunEmitter.environment, &s.skyEnv);
        // The sky's sun lies where the sun disk is placed (along minus the disk's normal, the way
        // its light travels), and the role's light shapes hold it.
        const Instance* disk = f.scene.instances[2 * i + 3];
        ASSERT_NE(disk, nullptr);
        EXPECT_NEAR(s.skyEnv.sunDirection.x, -disk->normalZ.x, 1e-6);
        EXPECT_NEAR(s.skyEnv.sunDirection.y, -disk->normalZ.y, 1e-6);
        EXPECT_NEAR(s.skyEnv.sunDirection.z, -disk->normalZ.z, 1e-6);
        EXPECT_TRUE(s.sunEmitter.fixedPlacement());
        EXPECT_NEAR(s.sunEmitter.angularSize(), 0.009298168, 1e-12);
        LightShapeList shapes;
        shapes.build(f.scene, i);
        ASSERT_EQ(shapes.count, 1u);
        EXPECT_EQ(shapes.shapes[0].instance, disk);
    }
}

TEST(EnvironmentGathering, OverridesChooseEachRolesEnvironment)
{
    Fixture f;
    const sdk::Node a = f.make("imageDome", "a");
    const sdk::Node b = f.make("imageDome", "b");
    const sdk::Node color = f.make("colorDome", "c");
    const sdk::Node sky = f.make("skyDome", "s");
    const sdk::Node notEnv = f.make("material", "m");
    f.override(a, "background", color);
    f.override(a, "reflection", b);
    f.override(b, "reflection", sky);
    f.override(a, "refraction", notEnv);
    f.scene.resolveEnvironment(a, sdk::Node(), kNoFlags);
    EXPECT_EQ(f.scene.environment.current[0], &f.slot(0).colorEnv);
    EXPECT_EQ(f.slot(0).colorEnv.node, color);
    EXPECT_EQ(f.scene.environment.current[1], &f.slot(1).imageEnv);
    EXPECT_EQ(f.slot(1).imageEnv.node, a);
    EXPECT_TRUE(f.slot(1).imageEnv.override.isNullHandle());
    EXPECT_EQ(f.scene.environment.current[2], &f.slot(2).skyEnv);
    EXPECT_EQ(f.slot(2).skyEnv.node, sky);
    EXPECT_EQ(f.scene.environment.current[3], &f.slot(3).imageEnv);
    EXPECT_EQ(f.slot(3).imageEnv.override, notEnv); // the reader receives the non-environment node
    EXPECT_EQ(f.slot(3).imageEnv.slot, 3u);
}

TEST(EnvironmentGathering, ACycleOfOverridesEnds)
{
    // The watchdog covers the resolution only: building the scene can be slow under the sanitizers.
    Fixture f;
    const sdk::Node a = f.make("imageDome", "a");
    const sdk::Node b = f.make("imageDome", "b");
    const sdk::Node self = f.make("imageDome", "self");
    f.override(a, "background", b);
    f.override(b, "background", a);
    f.override(self, "illumination", self);
    runWithWatchdog(30, [&] {
        const auto ab = resolveEnvironmentOverride(a, hv::String("background"));
        EXPECT_EQ(ab.first, b); // the last dome before the cycle closes
        EXPECT_TRUE(ab.second.isNullHandle());
        const auto own = resolveEnvironmentOverride(self, hv::String("illumination"));
        EXPECT_EQ(own.first, self);
        EXPECT_TRUE(own.second.isNullHandle());
        EXPECT_TRUE(f.scene.resolveEnvironment(a, sdk::Node(), kNoFlags));
        EXPECT_EQ(f.slot(0).imageEnv.node, b);
    });
}

TEST(EnvironmentGathering, EveryOldEnvironmentAndSunPositionIsFreed)
{
    Fixture f;
    // Image-dome and sun instances left at every position by an earlier resolution.
    const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Emitter oldEmitter;
    DiskSurface oldMap;
    for (uint32_t p = 2; p < 10; ++p)
        f.scene.setInstance(p, sdk::Path(), 0, &oldMap, identity, &oldEmitter, ElementMaterialMap());
    f.scene.resolveEnvironment(f.make("colorDome", "c"), sdk::Node(), kNoFlags);
    for (uint32_t p = 2; p < 10; ++p) EXPECT_EQ(f.scene.instances[p], nullptr) << p;
}

} // namespace
