// Converting a node carries its input trees over by the connection type table.
#include <gtest/gtest.h>

#include "didod_sdk/api/Handles.h"
#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;
namespace sdk = hv::didod_sdk;

TEST(ConvertNode, CompatibleTypesAddedInputsAndChildrenComeAlongPreviewDoesNot)
{
    SceneRef s;
    defineCoreKinds(s.get());
    INode* oldDef = define(s.get(), "matte", {},
        {{"tint", AttrType::Real}, {"label", AttrType::String}, {"preview", AttrType::Real},
            {"base", AttrType::Object}});
    INode* newDef = define(s.get(), "glossy", {},
        {{"tint", AttrType::Rgba}, {"label", AttrType::Real}, {"preview", AttrType::Real},
            {"base", AttrType::Object}});
    in(oldDef, "base")->createInput("weight", AttrType::Real);
    in(newDef, "base")->createInput("weight", AttrType::Real);
    sdk::Node tex(s->createNode("texture", "tex", ""));
    sdk::Node mat(s->createNode("matte", "mat", ""));
    mat["tint"].connect(tex.output("outAlpha"));
    mat["tint"].setReal(0.5);
    mat["label"].setString("kept apart");
    mat["preview"].setReal(3.0);
    mat["base"]["weight"].setReal(0.25);
    sdk::Input added = mat.createInput("added", AttrType::Real);
    added.setReal(7.0);

    const sdk::Node conv(s->convertNode(mat.impl(), "glossy"));
    ASSERT_FALSE(conv.isNullHandle());
    EXPECT_EQ(conv["tint"].output(), tex.output("outAlpha"));
    EXPECT_EQ(conv["tint"].asRgba(false, nullptr).g, 0.5);
    EXPECT_EQ(conv["label"].asReal(false, nullptr), 0.0);
    EXPECT_EQ(conv["preview"].asReal(false, nullptr), 0.0);
    EXPECT_EQ(conv["base"]["weight"].asReal(false, nullptr), 0.25);
    ASSERT_TRUE(conv.hasInput("added", AttrType::Real));
    EXPECT_EQ(conv["added"].asReal(false, nullptr), 7.0);
}
