// The render-flag word of a transform's "renderFlags" node.
#include <gtest/gtest.h>

#include "didod/core/scene/RenderFlags.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

struct Setting {
    const char* input;
    bool value;
};

TEST(RenderFlags, WordsFromTheFlagsNode)
{
    sdk::Scene scene = coreonly::coreScene();
    struct Case {
        bool withNode;
        std::vector<Setting> settings;
        const char* boolean; // null: left at its default
        bool visible, flag;
        uint32_t word;
    };
    const Case cases[] = {
        {false, {}, nullptr, false, false, 0x7C},
        {false, {}, nullptr, true, false, 0x17C},
        {false, {}, nullptr, false, true, 0x207C},
        {false, {}, nullptr, true, true, 0x217C},
        {true, {}, nullptr, true, false, 0x17C},
        {true, {}, nullptr, false, true, 0x207C},
        {true, {{"visibleToCamera", false}}, nullptr, true, false, 0x178},
        {true,
            {{"visibleToCamera", false}, {"visibleInReflection", false}, {"visibleInRefraction", false},
                {"visibleToIndirect", false}, {"castShadows", false}, {"captureShadows", true}},
            nullptr, true, false, 0x180},
        {true, {{"castShadows", false}}, nullptr, false, false, 0x3C},
        {true, {}, "cut", true, false, 0x197C},
        {true, {}, "remove", true, false, 0x57C},
        {true, {}, "subtract", true, false, 0x97C},
        {true, {}, "Remove", true, false, 0x17C},
        {true, {}, "off", true, true, 0x217C},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        sdk::Node xform = scene.createNode(String("xform"), String(""), String(""));
        ASSERT_FALSE(xform.isNullHandle());
        if (c.withNode) {
            sdk::Node flags = scene.createNode(String("renderFlags"), String(""), String(""));
            ASSERT_FALSE(flags.isNullHandle());
            for (const Setting& s : c.settings) {
                ASSERT_TRUE(flags[String(s.input)].set(s.value));
            }
            if (c.boolean) {
                ASSERT_TRUE(flags[String("boolean")].set(String(c.boolean)));
            }
            sdk::Input slot = xform[String("renderFlags")];
            slot = flags;
            ASSERT_EQ(slot.asNode(false, nullptr), flags);
        }
        EXPECT_EQ(readRenderFlags(xform, c.visible, c.flag), c.word);
    }
    // A null node reads as having no flags node.
    EXPECT_EQ(readRenderFlags(sdk::Node(), true, false), 0x17Cu);
}

TEST(RenderFlags, AnInputTheFlagsNodeLacksReadsAsOff)
{
    sdk::Scene scene = coreonly::coreScene();
    sdk::Node xform = scene.createNode(String("xform"), String(""), String(""));
    sdk::Node flags = scene.createNode(String("renderFlags"), String(""), String(""));
    sdk::Input slot = xform[String("renderFlags")];
    slot = flags;
    ASSERT_TRUE(flags.removeInput(String("castShadows")));
    EXPECT_EQ(readRenderFlags(xform, true, false), 0x13Cu);
}

} // namespace
