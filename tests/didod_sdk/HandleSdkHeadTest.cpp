// The SDK head: version, build date, linked-core check, and the entry points found by name.
#include <gtest/gtest.h>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "didod_sdk/api/Sdk.h"
#include "hv_core/fs/Library.h"

namespace {

using hv::String;

TEST(HandleSdkHead, VersionIs26_4_0_0)
{
    EXPECT_EQ(hv::didodSdkVersion().toString(true), "26.4.0.0");
    EXPECT_EQ(hv::didodSdkVersion().toString(false), "26.4.0");
    EXPECT_EQ(didodSdkBuildDate(), hvCoreBuildDate());
    EXPECT_GT(didodSdkBuildDate(), 1700000000u);
}

TEST(HandleSdkHead, EntryPointsAreFoundByName)
{
    for (const char* name : {"impl_createScene", "impl_createSvg", "impl_createTextureSet",
             "impl_nodeInstanceCount", "impl_inputInstanceCount", "impl_outputInstanceCount",
             "impl_sceneInstanceCount", "impl_pathInstanceCount", "impl_pathiteratorInstanceCount",
             "didodSdkBuildDate", "impl_didodCoreNodesLinked"}) {
        EXPECT_NE(hv::os::dlSym(String(name), nullptr), nullptr) << name;
    }
}

TEST(HandleSdkHead, FactoriesFoundByNameMakeObjectsTheCountersFollow)
{
    using Factory = hv::IRefCounted* (*)();
    using Counter = long (*)();
    auto createScene = reinterpret_cast<Factory>(hv::os::dlSym(String("impl_createScene"), nullptr));
    auto sceneCount = reinterpret_cast<Counter>(hv::os::dlSym(String("impl_sceneInstanceCount"), nullptr));
    auto createSvg = reinterpret_cast<Factory>(hv::os::dlSym(String("impl_createSvg"), nullptr));
    auto createSet = reinterpret_cast<Factory>(hv::os::dlSym(String("impl_createTextureSet"), nullptr));
    ASSERT_TRUE(createScene && sceneCount && createSvg && createSet);
    const long before = sceneCount();
    hv::IRefCounted* scene = createScene();
    scene->incRef();
    EXPECT_EQ(sceneCount(), before + 1);
    EXPECT_EQ(hv::didod_sdk::Scene::instanceCount(), before + 1);
    scene->decRef();
    EXPECT_EQ(sceneCount(), before);
    for (Factory make : {createSvg, createSet}) {
        hv::IRefCounted* made = make();
        ASSERT_NE(made, nullptr);
        made->incRef();
        made->decRef();
    }
}

TEST(HandleSdkHead, SceneWarnsWhenCoreNodesAreNotLinked)
{
    // This test program does not link the core node library.
    ASSERT_FALSE(impl_didodCoreNodesLinked());
    didod_test::LogRecorder log;
    hv::didod_sdk::Scene a;
    EXPECT_TRUE(log.contains("Core node implementations are not linked."));
    const size_t lines = log.count();
    hv::didod_sdk::Scene b;
    EXPECT_EQ(log.count(), lines + 1) << "once per scene created";
    EXPECT_FALSE(a.isNullHandle());
    EXPECT_EQ(a.defCount(), 0u);
    EXPECT_FALSE(a == b);
}

} // namespace
