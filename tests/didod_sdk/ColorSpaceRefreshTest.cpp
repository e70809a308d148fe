// Colour-space providers and the refresh of the colour-space inputs of a scene's definitions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <thread>
#include <vector>

#include "tests/didod_sdk/PbrTestSupport.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/EnumItem.h"
#include "didod_sdk/edit/ColorSpaceRefresh.h"
#include "didod_sdk/scene/Scene.h"

namespace impl = hv::didod_sdk::impl;

// The SDK's tests do not link the core node library: these stand in for its providers, each
// with a list of its own so that the choice by kind shows.
namespace {

void appendNames(hv::StringVector* values, std::initializer_list<const char*> names)
{
    for (const char* name : names) values->push_back(name);
}

} // namespace

extern "C" {
__attribute__((visibility("default"))) void settings_colorSpace_enumValues(hv::StringVector* values)
{
    appendNames(values, {"settingsA", "settingsB"});
}
__attribute__((visibility("default"))) void fileTexture_colorSpace_enumValues(hv::StringVector* values)
{
    appendNames(values, {"Auto", "textureA"});
}
__attribute__((visibility("default"))) void renderPass_colorSpace_enumValues(hv::StringVector* values)
{
    appendNames(values, {"Auto", "passA"});
}
__attribute__((visibility("default"))) void ocioDisplay_colorSpace_enumValues(hv::StringVector* values)
{
    appendNames(values, {"displayA", "displayB", "displayC"});
}
}

namespace {

const char* kDefs = R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
    "node": {"inputs": {"name": {"type": "string"}}},
    "settings": {"inputs": {"ocioConfig": {"type": "string", "value": ""},
                            "colorSpace": {"type": "string", "value": "sRGB", "enum": {"values": ["old"]}}}},
    "fileTexture": {"inputs": {"colorSpace": {"type": "string", "value": "Auto", "enum": {"values": ["old"]}}}},
    "bumpMap": {"bases": ["fileTexture"]},
    "renderPass": {"inputs": {"colorSpace": {"type": "string", "value": "Auto", "enum": {"values": ["old"]}}}},
    "invert": {"inputs": {"colorSpace": {"type": "string", "value": "linear", "enum": {"values": ["old"]}},
                          "mode": {"type": "string", "value": "a", "enum": {"values": ["a", "b"]}}}}})";

std::vector<std::string> items(const hv::didod_sdk::Input& input)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < input.enumItemCount(); ++i)
        out.push_back(input.enumItem(i).strValue().c_str());
    return out;
}

impl::Scene& implOf(hv::didod_sdk::Scene& scene) { return *static_cast<impl::Scene*>(scene.impl()); }

} // namespace

using ColorSpaceRefresh = PbrFolderTest;

TEST_F(ColorSpaceRefresh, EachKindGetsItsProvidersNamesOnTheSharedRecord)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.parseDefs(kDefs));
    hv::didod_sdk::Node bump = scene.createNode("bumpMap", "b", "");
    bump["colorSpace"].set("Custom");

    // Without a settings node the configuration is named "OCIO": the variable of that name.
    const char* ocio = getenv("OCIO");
    const std::string savedOcio = ocio ? ocio : "";
    unsetenv("OCIO");
    EXPECT_EQ(std::string(impl::refreshColorSpaces(implOf(scene)).c_str()),
        "'OCIO' env var not set, will use built-in color spaces.");
    // The scene's own entry, as the command-line driver calls it after a load.
    EXPECT_EQ(std::string(scene.applyOcioConfig().c_str()),
        "'OCIO' env var not set, will use built-in color spaces.");
    if (ocio) setenv("OCIO", savedOcio.c_str(), 1);
    EXPECT_EQ(std::string(hv::didod_sdk::Scene(static_cast<hv::didod_sdk::interfaces::IScene*>(nullptr))
                              .applyOcioConfig()
                              .c_str()),
        "Cannot apply OCIO config.");

    const std::vector<std::string> texture {"Auto", "textureA"};
    EXPECT_EQ(items(scene.findDef("settings")["colorSpace"]),
        (std::vector<std::string> {"settingsA", "settingsB"}));
    EXPECT_EQ(items(scene.findDef("fileTexture")["colorSpace"]), texture);
    EXPECT_EQ(items(scene.findDef("bumpMap")["colorSpace"]), texture);
    EXPECT_EQ(items(scene.findDef("renderPass")["colorSpace"]), (std::vector<std::string> {"Auto", "passA"}));
    EXPECT_EQ(items(scene.findDef("invert")["colorSpace"]),
        (std::vector<std::string> {"displayA", "displayB", "displayC"}));
    EXPECT_EQ(items(scene.findDef("invert")["mode"]), (std::vector<std::string> {"a", "b"}));

    hv::didod_sdk::EnumItem first = scene.findDef("bumpMap")["colorSpace"].enumItem(0);
    EXPECT_EQ(first.intValue(), 0);
    EXPECT_EQ(first.realValue(), 0.0);
    EXPECT_EQ(scene.findDef("invert")["colorSpace"].enumItem(2).intValue(), 2);
    EXPECT_EQ(scene.findDef("invert")["colorSpace"].enumItem(2).realValue(), 2.0);

    // The node made before the refresh shares the definition's record and keeps its value.
    EXPECT_EQ(items(bump["colorSpace"]), texture);
    EXPECT_EQ(std::string(bump["colorSpace"].asString(false, nullptr).c_str()), "Custom");
}

TEST_F(ColorSpaceRefresh, ScenesRefreshingAtOnceEachEndWithTheirLists)
{
    std::vector<hv::didod_sdk::Scene> scenes(4);
    for (auto& scene : scenes) ASSERT_TRUE(scene.parseDefs(kDefs));
    std::vector<std::thread> threads;
    for (auto& scene : scenes)
        threads.emplace_back([&scene] {
            for (int i = 0; i < 20; ++i) impl::refreshColorSpaces(implOf(scene));
        });
    for (std::thread& t : threads) t.join();
    for (auto& scene : scenes)
        EXPECT_EQ(
            items(scene.findDef("renderPass")["colorSpace"]), (std::vector<std::string> {"Auto", "passA"}));
}

TEST_F(ColorSpaceRefresh, ReaderOfAClonedNodeGetsValidItemsWhileTheSourceRefreshes)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.parseDefs(kDefs));
    scene.createNode("bumpMap", "b", "");
    impl::refreshColorSpaces(implOf(scene));
    hv::didod_sdk::Scene copy = scene.clone();
    const hv::didod_sdk::Input read = copy.findNode("b")["colorSpace"];
    ASSERT_EQ(items(read), (std::vector<std::string> {"Auto", "textureA"}));
    auto* record = static_cast<impl::AttrInfo*>(scene.findDef("bumpMap")["colorSpace"].impl()->attrInfo());
    ASSERT_EQ(read.impl()->attrInfo(), record);

    // Between refreshes the record gets another list, so every refresh really replaces it. The
    // writer starts once the reader reads, so the two overlap however the threads are scheduled.
    std::atomic<bool> reading {false};
    std::atomic<bool> done {false};
    std::thread writer([&] {
        while (!reading) std::this_thread::yield();
        for (int i = 0; i < 300; ++i) {
            record->replaceEnumItems({impl::AttrInfo::newEnumItem(0, "other", "", "", "auto", 0.0)});
            impl::refreshColorSpaces(implOf(scene));
        }
        done = true;
    });
    const std::set<std::string> known {"Auto", "textureA", "other"};
    long bad = 0;
    long reads = 0;
    for (; (reads == 0 || !done) && reads < 2000000; ++reads) {
        reading = true;
        const unsigned long count = read.enumItemCount();
        for (unsigned long i = 0; i <= count; ++i) {
            const hv::didod_sdk::EnumItem item = read.enumItem(i);
            if (item.isNullHandle()) continue;
            if (item.index() != long(i) || !known.count(item.strValue().c_str())) ++bad;
        }
        const hv::didod_sdk::EnumItem found = read.findEnumItem(hv::String("textureA"));
        if (!found.isNullHandle() && found.strValue() != "textureA") ++bad;
    }
    writer.join();
    EXPECT_EQ(bad, 0);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(items(read), (std::vector<std::string> {"Auto", "textureA"}));
}
