// The stored core node-definition text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "didod_sdk/api/Sdk.h"

namespace {

std::string coreText()
{
    const auto& v = hv::didod_sdk::coreQndText();
    return std::string(reinterpret_cast<const char*>(v.data), v.size);
}

TEST(Resource, CoreTextIsInflatedOnce)
{
    const auto& first = hv::didod_sdk::coreQndText();
    const auto& second = hv::didod_sdk::coreQndText();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.data, second.data);
    EXPECT_GT(first.size, 1000u);
}

TEST(Resource, CoreTextDeclaresTheWellKnownTypes)
{
    // Comments run from "//" to the end of the line; the file has none inside strings.
    const std::string json = std::regex_replace(coreText(), std::regex("//[^\n]*"), "");
    const nlohmann::json doc = nlohmann::json::parse(json);
    ASSERT_TRUE(doc.contains("libInfo"));
    EXPECT_EQ(doc["libInfo"]["prefix"], "");
    EXPECT_EQ(doc["libInfo"]["sdkVersion"], hv::didodSdkVersion().toString(true).buf());
    for (const char* type : {"node", "global", "state", "xform", "settings", "camera", "region", "renderPass",
             "beautyPass", "path", "inputPath"})
        EXPECT_TRUE(doc.contains(type)) << type;
    EXPECT_EQ(doc["global"]["inputs"]["states"]["type"], "node[]");
    EXPECT_EQ(doc["settings"]["inputs"]["iprScale"]["type"], "real");
    EXPECT_EQ(doc["camera"]["inputs"]["resolution"]["type"], "vec2");
}

} // namespace

#include "tests/didod_sdk/SceneTestKit.h"
#include "didod_sdk/node/LibInfo.h"

namespace {

TEST(Resource, CoreTextDefinesTheWellKnownTypesInAScene)
{
    scenekit::SceneRef scene;
    auto* lib = hv::newCounted<hv::didod_sdk::impl::LibInfo>(); // made with one reference for its creator
    const hv::String text(coreText().c_str());
    ASSERT_TRUE(lib->loadLibrary(hv::String("didod_nodes.qnd"), text)) << lib->status().buf();
    EXPECT_TRUE(scene->parseDefsText(text, lib));
    lib->decRef();
    for (const char* type : {"global", "state", "xform", "settings", "camera", "beautyPass", "inputPath"})
        EXPECT_NE(scene->findDef(hv::String(type)), nullptr) << type;
    hv::didod_sdk::interfaces::INode* beauty = scene->findDef(hv::String("beautyPass"));
    ASSERT_NE(beauty, nullptr);
    EXPECT_TRUE(beauty->isTypeOf(hv::String("renderPass")));
    // The well-known nodes are found and made through the core types.
    ASSERT_NE(scene->world(true), nullptr);
    EXPECT_TRUE(scene->world(false)->isTypeOf(hv::String("xform")));
    EXPECT_NE(scene->settings(true), nullptr);
}

} // namespace
