// The texts of the scene-query modes: scalar input lines, node lists and attribute queries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod_cli/SceneQueries.h"
#include "didod_sdk/api/Handles.h"

namespace {

using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;
using namespace hv::didod_cli;

std::string str(const hv::String& s) { return s.buf(); }

TEST(CliStreamDouble, WritesTheDefaultStreamForm)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {{0.0, "0"}, {1.0, "1"}, {2.5, "2.5"}, {-0.125, "-0.125"}, {1e-7, "1e-07"},
        {123456789.0, "1.23457e+08"}, {1.0 / 3.0, "0.333333"}, {100000.0, "100000"}, {1e6, "1e+06"}};
    for (const auto& c : cases) EXPECT_EQ(str(streamDouble(c.value)), c.text) << c.value;
}

// A library of its own: kinds named so that a case-blind sort differs from a byte sort, an
// abstract and an internal kind, integer, unsigned, real and enumeration inputs and an object.
const char* kLibrary = R"({
    "libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
    "node": {"inputs": {"name": {"type": "string"}}},
    "Bkind": {"inputs": {"label": {"type": "string", "value": "x"},
        "count": {"type": "int", "value": -3, "min": -5, "max": 10, "smin": -4, "smax": 8, "prec": 0, "step": 2,
                  "units": "px"},
        "group": {"type": "object", "inputs": {"inner": {"type": "uint", "value": 7, "min": 1, "max": 9}}},
        "mode": {"type": "int", "value": 20, "enum": {"values": [10, 20, 30]}, "units": "u"}}},
    "akind": {"inputs": {"weight": {"type": "real", "value": 0.25, "prec": 2, "step": 0.5},
        "pick": {"type": "real", "value": 0.5, "enum": {"values": [0.5, 1.5]}}}},
    "hidden": {"abstract": true, "inputs": {"skipA": {"type": "int"}}},
    "inner": {"internal": true, "inputs": {"skipI": {"type": "int"}}}
})";

TEST(CliScalarInputs, LinesOfEveryKindInCaseBlindOrderDepthFirst)
{
    Scene scene;
    ASSERT_TRUE(scene.parseDefs(kLibrary));
    const Node b = scene.findDef("Bkind");
    ASSERT_FALSE(b.isNullHandle());
    const std::string type = str(b["count"].typeString()), utype = str(b["group"]["inner"].typeString()),
                      rtype = str(scene.findDef("akind")["weight"].typeString());
    auto pathOf = [&](const char* kind, const char* input) {
        return str(scene.findDef(kind).parseInputPath(input).path());
    };
    // Inputs in the definitions' own order; the soft range of "inner" is what the definitions
    // answer without one (its hard range).
    const std::string expected = pathOf("akind", "pick") + ":type=" + rtype
        + ";isEnum=true;value=0.5;values={0=0.5,1=1.5};units=\"\";\n" + pathOf("akind", "weight") + ":type="
        + rtype + ";isEnum=false;value=0.25;min=0;max=1;smin=0;smax=1;prec=2;step=0.5;units=\"\";\n"
        + pathOf("Bkind", "count") + ":type=" + type
        + ";isEnum=false;value=-3;min=-5;max=10;smin=-4;smax=8;prec=0;step=2;units=\"px\";\n"
        + pathOf("Bkind", "group.inner") + ":type=" + utype
        + ";isEnum=false;value=7;min=1;max=9;smin=1;smax=9;prec="
        + std::to_string(b["group"]["inner"].precision()) + ";step="
        + str(streamDouble(b["group"]["inner"].step())) + ";units=\"\";\n" + pathOf("Bkind", "mode")
        + ":type=" + type + ";isEnum=true;value=20;values={0=10,1=20,2=30};units=\"u\";\n";
    EXPECT_EQ(str(scalarInputListing(scene)), expected);

    hv::StringIO none;
    printScalarInputs(Input(), none);
    EXPECT_EQ(none.len(), 0u);
}

// world -> boxX (translated, with a material) -> box; a second xform with a sphere, hidden.
class CliQueryScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene.loadDefs(hv::String()));
        Node world = scene.world(true);
        boxX = scene.createNode("xform", "boxX", "");
        box = scene.createNode("box", "box", "");
        red = scene.createNode("principled", "red", "");
        ballX = scene.createNode("xform", "ballX", "");
        Node ball = scene.createNode("sphere", "ball", "");
        ASSERT_FALSE(red.isNullHandle());
        hv::math::Mat4d m {};
        for (int i = 0; i < 4; ++i) m(i, i) = 1.0;
        m(3, 0) = 1.0, m(3, 1) = -2.5, m(3, 2) = 1.0 / 3.0;
        Input steps = boxX["steps"];
        if (steps.inputCount() == 0) steps.appendElement();
        ASSERT_TRUE(steps[0ul]["xform"].setMat4(m));
        ASSERT_TRUE(boxX["material"].setNode(red));
        ASSERT_TRUE(box["sizeX"].setReal(2.0));
        ASSERT_TRUE(
            box.parentTo(boxX) && boxX.parentTo(world) && ball.parentTo(ballX) && ballX.parentTo(world));
        ASSERT_TRUE(ballX["visibility"].setString("hidden"));
        for (const hv::didod_sdk::Path& p : scene.paths(hv::String(), false))
            if (p.leaf() == box)
                boxPath = p;
            else if (p.leaf() == ball)
                ballPath = p;
        ASSERT_FALSE(boxPath.isNullHandle());
        ASSERT_FALSE(ballPath.isNullHandle());
    }

    Scene scene;
    Node boxX, box, red, ballX;
    hv::didod_sdk::Path boxPath, ballPath;
};

TEST_F(CliQueryScene, NodeListsDropBlanksAndKeepTopologicalOrder)
{
    const std::string listed = str(nodeListing(scene, " xform , principled ,"));
    hv::StringVector names;
    for (const Node& n : scene.nodes(hv::StringVector {"xform", "principled"}, true))
        names.push_back(n.name());
    std::string joined;
    for (unsigned long i = 0; i < names.size(); ++i) joined += (i ? "," : "") + str(names[i]);
    EXPECT_EQ(listed, joined);
    EXPECT_LT(listed.find("red"), listed.find("boxX")) << "a material comes before the xform using it";
    EXPECT_LT(listed.find("boxX"), listed.find("world")) << listed;
    EXPECT_EQ(str(nodeListing(scene, "nosuchkind")), "");
}

TEST_F(CliQueryScene, AttributeAndInstanceQueries)
{
    const hv::math::Mat4d m = boxPath.transform(0.0, ~0ul);
    std::string matrix = "mat4(";
    for (int i = 0; i < 16; ++i) matrix += (i ? " " : "") + str(hv::String::format(m.m[i]));
    matrix += ")";
    ASSERT_EQ(m(3, 1), -2.5);
    const std::string boxText = str(boxPath.path()), ballText = str(ballPath.path());
    auto value = [&](const char* name) { return str(box[name].valueToString()); };
    const std::string hash = std::to_string(boxPath.hash());
    struct Case {
        const char* name;
        std::string request;
        std::vector<std::string> lines;
        bool failed;
    };
    const Case cases[] = {
        {"second of three unknown", "box.sizeX;box.nosuch;boxX.steps[0].time",
            {value("sizeX"), "ERROR: attr not found: box.nosuch",
                str(boxX["steps"][0ul]["time"].valueToString())},
            true},
        {"empty parts dropped", ";box.sizeY;;box.sizeZ;", {value("sizeY"), value("sizeZ")}, false},
        {"properties", boxText + "|hash,leaf,transform,material,visible",
            {hash + "|box|" + matrix + "|red|true"}, false},
        {"properties in capitals", boxText + "|HASH,Leaf,TRANSFORM,Material,VISIBLE",
            {hash + "|box|" + matrix + "|red|true"}, false},
        {"hidden path, no material, empty items dropped", ballText + "|visible,,material,leaf",
            {"false||ball"}, false},
        {"leaf inputs with leading dots and a missing one", boxText + "|..sizeX,.nosuch,sizeY",
            {value("sizeX") + "|<.nosuch not found>|" + value("sizeY")}, false},
        {"no such path", "world/nowhere|leaf", {"ERROR: attr not found: world/nowhere|leaf"}, true},
        {"a value of empty text", "boxX.steps", {"ERROR: attr not found: boxX.steps"}, true},
        {"only an empty property result", ballText + "|material",
            {"ERROR: attr not found: " + ballText + "|material"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool failed = !c.failed;
        const hv::StringVector results = queryAttrResults(scene, c.request.c_str(), failed);
        std::vector<std::string> lines;
        for (const hv::String& r : results) lines.push_back(str(r));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(failed, c.failed);
    }
}

} // namespace
