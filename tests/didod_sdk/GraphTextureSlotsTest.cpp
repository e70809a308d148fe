#include <gtest/gtest.h>

#include "didod_sdk/graph/TextureSlots.h"

using hv::didod_sdk::Texture3dNodeInfo;
using hv::didod_sdk::TextureNodeInfo;

TEST(GraphTextureSlots, PrepTurnsSpaceAndProjectionTextsIntoCodes)
{
    struct Case {
        const char* space;
        const char* projection;
        int spaceCode;
        int projectionCode;
    };
    const Case cases[] = {
        {"World", "SCREENFIT", 2, 6},
        {"WORLD", "Screen", 2, 5},
        {"Object", "box", 0, 0},
        {"local", "cubic", 1, 1},
        {"", "", 1, 0},
        {"object", "Cylindrical", 0, 4},
        {"world", "planar", 2, 2},
        {"x", "spherical", 1, 3},
    };
    for (const Case& c : cases) {
        Texture3dNodeInfo info;
        info.spaceSlot.value = c.space;
        info.projectionSlot.value = c.projection;
        info.setNumbers();
        EXPECT_EQ(info.space, c.spaceCode) << c.space;
        EXPECT_EQ(info.projection, c.projectionCode) << c.projection;
    }
    Texture3dNodeInfo fresh;
    fresh.setNumbers();
    EXPECT_EQ(fresh.space, 1);
    EXPECT_EQ(fresh.projection, 0);
}

TEST(GraphTextureSlots, BlocksStartNamedAndEmpty)
{
    TextureNodeInfo info;
    EXPECT_STREQ(info.uvCoord.name.buf(), "uvCoord");
    EXPECT_TRUE(info.uvCoord.isConstant);
    EXPECT_FALSE(info.uvCoord.isUvCoord);
    EXPECT_STREQ(info.outputs[0].name.buf(), "outColor");
    EXPECT_STREQ(info.outputs[15].name.buf(), "outAInv");
    for (const auto& slot : info.outputs) EXPECT_EQ(slot.output, nullptr);
    Texture3dNodeInfo t3;
    EXPECT_STREQ(t3.projectionSlot.name.buf(), "projection");
    EXPECT_TRUE(t3.spaceSlot.isConstant);
}
