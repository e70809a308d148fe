// The colour-space providers of the core node library and the refresh of the core kinds'
// colour-space inputs through them.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/color/ColorConfig.h"
#include "hv_core/fs/Library.h"

namespace {

using Provider = void (*)(hv::StringVector*);

std::vector<std::string> toStd(const hv::StringVector& v)
{
    std::vector<std::string> out;
    for (const hv::String& s : v) out.push_back(s.c_str());
    return out;
}

std::vector<std::string> items(const hv::didod_sdk::Input& input)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < input.enumItemCount(); ++i)
        out.push_back(input.enumItem(i).strValue().c_str());
    return out;
}

const std::vector<std::string> kSpaces {"linear", "sRGB", "Rec709"};

} // namespace

TEST(ColorSpaceProviders, AppendTheColorSpacesAfterTheirFirstValue)
{
    EXPECT_EQ(toStd(hv::didod_sdk::ColorConfig::colorSpaces()), kSpaces);
    EXPECT_EQ(std::string(hv::didod_sdk::ColorConfig::loadOcioConfig("").c_str()),
        "No OCIO config found, will use built-in color spaces.");
    struct Case {
        const char* name;
        const char* first;
    } cases[] = {{"ocioDisplay_colorSpace_enumValues", nullptr}, {"settings_colorSpace_enumValues", nullptr},
        {"renderPass_colorSpace_enumValues", "Auto"}, {"fileTexture_colorSpace_enumValues", "Auto"},
        {"optional_colorSpace_enumValues", "None"}};
    for (const Case& c : cases) {
        auto fn = reinterpret_cast<Provider>(hv::os::dlSym(c.name, nullptr));
        ASSERT_NE(fn, nullptr) << c.name;
        hv::StringVector values {"kept"};
        fn(&values);
        std::vector<std::string> expected {"kept"};
        if (c.first) expected.push_back(c.first);
        expected.insert(expected.end(), kSpaces.begin(), kSpaces.end());
        EXPECT_EQ(toStd(values), expected) << c.name;
        fn(nullptr);
    }
}

TEST(ColorSpaceProviders, CoreKindsDerivedFromFileTextureTakeItsListWhenTheSceneAppliesItsConfig)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(hv::String("")));
    // Without a settings node the configuration is named "OCIO": the variable of that name.
    const char* ocio = getenv("OCIO");
    const std::string savedOcio = ocio ? ocio : "";
    unsetenv("OCIO");
    EXPECT_EQ(std::string(scene.applyOcioConfig().c_str()),
        "'OCIO' env var not set, will use built-in color spaces.");
    if (ocio) setenv("OCIO", savedOcio.c_str(), 1);
    std::vector<std::string> withAuto {"Auto"};
    withAuto.insert(withAuto.end(), kSpaces.begin(), kSpaces.end());
    for (const char* kind :
        {"fileTexture", "bumpMap", "normalMap", "displacementMap", "renderPass", "beautyPass"})
        EXPECT_EQ(items(scene.findDef(kind)["colorSpace"]), withAuto) << kind;
    for (const char* kind : {"settings", "invert"})
        EXPECT_EQ(items(scene.findDef(kind)["colorSpace"]), kSpaces) << kind;
    const hv::didod_sdk::EnumItem first = scene.findDef("bumpMap")["colorSpace"].enumItem(0);
    EXPECT_EQ(first.intValue(), 0);
    EXPECT_EQ(first.realValue(), 0.0);
}

TEST(ColorSpaceProviders, TheOcioDisplayKindDeclaresTheDisplayItsCallbackReads)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(hv::String("")));
    const hv::didod_sdk::Node def = scene.findDef("ocioDisplay");
    ASSERT_FALSE(def.isNullHandle());
    EXPECT_TRUE(def.hasInput(hv::String("display"), hv::didod_sdk::AttrType::String));
    hv::didod_sdk::Node display = scene.createNode(hv::String("ocioDisplay"), hv::String("d"), hv::String());
    ASSERT_FALSE(display.isNullHandle());
    // The Changed callback runs on each change and leaves the value as set.
    for (const char* name : {"sRGB", "no such display", ""}) {
        EXPECT_TRUE(display["display"].setString(hv::String(name)));
        EXPECT_EQ(std::string(display["display"].asString(false, nullptr).c_str()), name);
    }
}
