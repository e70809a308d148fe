// Carrying the inputs of an old node over to the node of another type that replaces it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/edit/NodeConversion.h"
#include "tests/didod_sdk/SceneTestKit.h"

using namespace scenekit;
namespace sdk = hv::didod_sdk;

namespace {

// A value that differs from every input's default.
void setDistinct(sdk::Input input, sdk::Node someNode)
{
    switch (input.type()) {
    case AttrType::Bool:
        input.setBool(true);
        break;
    case AttrType::Int:
        input.setInt(2);
        break;
    case AttrType::UInt:
        input.setUInt(2);
        break;
    case AttrType::Mat3:
        input.setMat3(hv::math::Mat3d {{2, 0, 0, 0, 2, 0, 0, 0, 2}});
        break;
    case AttrType::Mat4:
        input.setMat4(hv::math::Mat4d {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}});
        break;
    case AttrType::String:
        input.setString("two");
        break;
    case AttrType::Node:
        input.setNode(someNode);
        break;
    default:
        input.setReal(2.0);
        break;
    }
}

} // namespace

TEST(ConvertInputTree, ValuesAndConnectionsFollowTheTypeTable)
{
    struct Row {
        AttrType source;
        AttrType target;
        bool carried;
    } rows[] = {
        {AttrType::Bool, AttrType::Real, true},
        {AttrType::Int, AttrType::UInt, true},
        {AttrType::UInt, AttrType::Bool, true},
        {AttrType::Int, AttrType::Vec3, false},
        {AttrType::Real, AttrType::Int, true},
        {AttrType::Real, AttrType::Rgba, true},
        {AttrType::Real, AttrType::Mat3, false},
        {AttrType::Real, AttrType::String, false},
        {AttrType::Vec2, AttrType::Quat, true},
        {AttrType::Pos3, AttrType::Rgba, true},
        {AttrType::Rgba, AttrType::Real, false},
        {AttrType::Mat3, AttrType::Mat4, true},
        {AttrType::Mat4, AttrType::Vec4, false},
        {AttrType::String, AttrType::String, true},
        {AttrType::String, AttrType::Real, false},
        {AttrType::Node, AttrType::Node, true},
        {AttrType::Node, AttrType::String, false},
    };
    SceneRef s;
    INode* oldDef = define(s.get(), "oldKind", {}, {});
    INode* newDef = define(s.get(), "newKind", {}, {});
    INode* feedDef = define(s.get(), "feed", {}, {});
    const int count = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
    for (int i = 0; i < count; ++i) {
        const std::string name = "v" + std::to_string(i);
        oldDef->createInput(name.c_str(), rows[i].source);
        newDef->createInput(name.c_str(), rows[i].target);
        if (rows[i].source != AttrType::Node)
            feedDef->createOutput(("o" + std::to_string(i)).c_str(), rows[i].source);
    }
    const sdk::Node feed(s->createNode("feed", "feed", ""));
    const sdk::Node other(s->createNode("feed", "other", ""));
    sdk::Node oldNode(s->createNode("oldKind", "old", ""));
    sdk::Node newNode(s->createNode("newKind", "new", ""));
    std::vector<std::string> before;
    for (int i = 0; i < count; ++i) {
        const hv::String name = hv::String::format("v%d", i);
        setDistinct(oldNode[name], other);
        if (rows[i].source != AttrType::Node) {
            ASSERT_TRUE(oldNode[name].connect(feed.output(hv::String::format("o%d", i)))) << i;
        }
        before.push_back(newNode[name].valueToString().c_str());
    }

    sdk::impl::copyMatchingInputs(oldNode, newNode);

    for (int i = 0; i < count; ++i) {
        const sdk::Input target = newNode[hv::String::format("v%d", i)];
        EXPECT_EQ(target.type(), rows[i].target) << i;
        EXPECT_EQ(before[i] != target.valueToString().c_str(), rows[i].carried) << i;
        if (rows[i].source != AttrType::Node) {
            EXPECT_EQ(target.output() == feed.output(hv::String::format("o%d", i)), rows[i].carried) << i;
        }
    }
}

TEST(ConvertInputTree, DeclaredInputsMatchByNameAddedOnesComeAlongPreviewStays)
{
    SceneRef s;
    INode* oldDef = define(s.get(), "oldKind", {},
        {{"kept", AttrType::Real}, {"dropped", AttrType::Real}, {"preview", AttrType::Real},
            {"base", AttrType::Object}, {"layers", AttrType::Array, AttrType::Real}});
    INode* newDef = define(s.get(), "newKind", {},
        {{"kept", AttrType::Real}, {"preview", AttrType::Real}, {"base", AttrType::Object},
            {"layers", AttrType::Array, AttrType::Real}, {"mode", AttrType::String}});
    define(s.get(), "feed", {}, {}, {{"outAlpha", AttrType::Real}});
    for (INode* def : {oldDef, newDef}) {
        IInput* base = in(def, "base");
        base->createInput("weight", AttrType::Real);
        base->createInput("color", def == oldDef ? AttrType::Rgba : AttrType::String);
    }
    in(oldDef, "base")->createInput("extra", AttrType::Real);

    const sdk::Node feed(s->createNode("feed", "feed", ""));
    sdk::Node oldNode(s->createNode("oldKind", "old", ""));
    sdk::Node newNode(s->createNode("newKind", "new", ""));
    oldNode["kept"].setReal(3.0);
    oldNode["dropped"].setReal(4.0);
    oldNode["preview"].setReal(5.0);
    oldNode["base"]["weight"].setReal(0.5);
    oldNode["base"]["extra"].connect(feed.output("outAlpha"));
    oldNode["base"]["color"].setRgba(hv::math::Rgbad {0.1, 0.2, 0.3, 1.0});
    oldNode["layers"].appendElement().setReal(6.0);
    oldNode["layers"].appendElement().setReal(7.0);
    // An input of the old node alone, not declared by its type.
    sdk::Input added = oldNode.createInput("added", AttrType::Real);
    added.setReal(8.0);
    added.connect(feed.output("outAlpha"));

    sdk::impl::copyMatchingInputs(oldNode, newNode);

    EXPECT_EQ(newNode["kept"].asReal(false, nullptr), 3.0);
    EXPECT_FALSE(newNode.hasInput("dropped", AttrType::Null));
    EXPECT_EQ(newNode["preview"].asReal(false, nullptr), 0.0);
    EXPECT_EQ(newNode["base"]["weight"].asReal(false, nullptr), 0.5);
    EXPECT_EQ(newNode["base"]["color"].type(), AttrType::String);
    EXPECT_TRUE(newNode["base"]["color"].asString(false, nullptr).isEmpty());
    ASSERT_TRUE(newNode["base"].hasInput("extra", AttrType::Real));
    EXPECT_EQ(newNode["base"]["extra"].output(), feed.output("outAlpha"));
    ASSERT_EQ(newNode["layers"].inputCount(), 2ul);
    EXPECT_EQ(newNode["layers"][1ul].asReal(false, nullptr), 7.0);
    ASSERT_TRUE(newNode.hasInput("added", AttrType::Real));
    EXPECT_EQ(newNode["added"].asReal(false, nullptr), 8.0);
    EXPECT_EQ(newNode["added"].output(), feed.output("outAlpha"));
    // Nothing of the old node changed.
    EXPECT_EQ(oldNode["added"].output(), feed.output("outAlpha"));
    EXPECT_EQ(oldNode["dropped"].asReal(false, nullptr), 4.0);
}
