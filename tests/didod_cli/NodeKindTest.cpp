// A node of a kind its input does not accept: a render through the SDK names it once and renders
// without it, in both solvers; a scene file (text or binary) refuses it with one warning, leaving the
// input and its list as they were.
#include "tests/LogCapture.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "didod/core/control/Engine.h"

using namespace didod_cli_test;
namespace sdk = hv::didod_sdk;

namespace {

// A sphere under a blue dome above a ground plane, seen by a small camera; a lambert "red" and a
// colour dome "sky" to give to inputs that do not take them.
std::string sceneText(const std::string& dir, const std::string& solver)
{
    return "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n"
           "xform w:\n  .children[*] = camXf;\n  .children[*] = ballXf;\n"
           "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n  .children[*] = "
           "cam;\n"
           "camera cam:\n  .resolution = vec2(32 32);\n  .lens = lens1;\n  .sensor = sens;\n"
           "thinLens lens1:\nsensor sens:\n  .tonemapping = tone;\nreinhard tone:\n"
           "xform ballXf:\n  .material = red;\n  .children[*] = ball;\nsphere ball:\n  .radius = 1;\n"
           "lambert red:\n  .reflectance = rgba(0.9 0.5 0.3 1);\n"
           "colorDome sky:\n  .color = rgba(0.25 0.45 0.8 1);\ngroundPlane gp:\n"
           "beautyPass beauty:\n  .timeLimit = 0;\n  .samplesLimit = 0.004;\n  .targetLevel = 4;\n"
           "  .saveImage = -1;\n  .saveQsi = -1;\n  .resume = \"disabled\";\n  .solver = \""
        + solver
        + "\";\nsettings s:\n  .camera = cam;\n  .beautyPass = beauty;\n  .environment = sky;\n"
          "  .groundPlane = gp;\n  .threads = 2;\n  .outputDir = \""
        + dir + "\";\n";
}

std::string joined(const hvtest::LogCapture& log)
{
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    return text;
}

} // namespace

// Each node input the render reads, given a node of a kind it does not accept through the SDK
// (whose setNode takes any kind), is named in one warning as the render starts; the render goes
// on without that node and succeeds.
TEST(NodeKind, ARenderNamesEachNodeOfAKindItsInputDoesNotAcceptOnce)
{
    const struct {
        const char* node;
        const char* input; // "[*]" appends to the list
        const char* given;
        const char* said;
    } cases[] = {
        {"s", "groundPlane", "beauty",
            "Ignoring 'beauty' node 'beautyPass' assigned to 'groundPlane' input on 'settings' node 's'."},
        {"s", "environment", "red",
            "Ignoring 'red' node 'lambert' assigned to 'environment' input on 'settings' node 's'."},
        {"sens", "tonemapping", "red",
            "Ignoring 'red' node 'lambert' assigned to 'tonemapping' input on 'sensor' node 'sens'."},
        {"s", "noiseAndGrain", "red",
            "Ignoring 'red' node 'lambert' assigned to 'noiseAndGrain' input on 'settings' node 's'."},
        {"s", "defaultMaterial", "sky",
            "Ignoring 'sky' node 'colorDome' assigned to 'defaultMaterial' input on 'settings' node 's'."},
        {"ballXf", "material", "sky",
            "Ignoring 'sky' node 'colorDome' assigned to 'material' input on 'xform' node 'ballXf'."},
        {"gp", "material", "sky",
            "Ignoring 'sky' node 'colorDome' assigned to 'material' input on 'groundPlane' node 'gp'."},
        {"s", "sun", "red", "Ignoring 'red' node 'lambert' assigned to 'sun' input on 'settings' node 's'."},
        {"cam", "region", "red",
            "Ignoring 'red' node 'lambert' assigned to 'region' input on 'camera' node 'cam'."},
        {"w", "children[*]", "red",
            "Ignoring 'red' node 'lambert' assigned to 'children[2]' input on 'xform' node 'w'."},
        {"s", "extraPasses[*]", "red",
            "Ignoring 'red' node 'lambert' assigned to 'extraPasses[0]' input on 'settings' node 's'."},
    };
    TempDir dir;
    for (const char* solver : {"ziziro", "dudiv"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(solver) + ": " + c.node + "." + c.input + " = " + c.given);
            const std::string file = dir.write("scene.qsa", sceneText(dir.path(), solver));
            sdk::Engine engine;
            engine.scene().loadDefs("");
            ASSERT_TRUE(engine.loadScene(file.c_str(), nullptr));
            sdk::Scene scene = engine.scene();
            const sdk::Node given = scene.findNode(c.given);
            ASSERT_FALSE(given.isNullHandle());
            const std::string input = c.input;
            sdk::Input target;
            if (input.size() > 3 && input.compare(input.size() - 3, 3, "[*]") == 0) {
                sdk::Input list = scene.findNode(c.node).input(input.substr(0, input.size() - 3).c_str());
                target = list.appendElement();
            } else {
                target = scene.parseInputPath((std::string(c.node) + "." + input).c_str());
            }
            ASSERT_FALSE(target.isNullHandle());
            ASSERT_TRUE(target.setNode(given)) << "the SDK's setNode takes any kind";
            hvtest::LogCapture log(true); // repeats kept
            ASSERT_TRUE(engine.start());
            for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(50000);
            ASSERT_TRUE(engine.stopped());
            EXPECT_FALSE(engine.failed());
            EXPECT_EQ(log.count(c.said), 1) << joined(log);
            EXPECT_EQ(log.count("Ignoring '"), 1) << joined(log);
        }
}

// An edit that gives an input a node of a kind it does not accept while an interactive render runs
// is named as the render takes it, once.
TEST(NodeKind, AnEditDuringAnInteractiveRenderNamesTheNodeItsInputDoesNotAccept)
{
    TempDir dir;
    for (const char* solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        const std::string file = dir.write("scene.qsa", sceneText(dir.path(), solver));
        sdk::Engine engine;
        engine.scene().loadDefs("");
        ASSERT_TRUE(engine.loadScene(file.c_str(), nullptr));
        engine.enableInteractiveMode();
        sdk::Scene scene = engine.scene();
        hvtest::LogCapture log(true); // repeats kept
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(engine.running());
        ASSERT_TRUE(scene.findNode("sens").input("tonemapping").setNode(scene.findNode("red")));
        EXPECT_EQ(log.count("Ignoring 'red' node 'lambert' assigned to 'tonemapping' input on 'sensor' node "
                            "'sens'."),
            1)
            << joined(log);
        engine.stop(true, true);
        EXPECT_EQ(log.count("Ignoring '"), 1) << joined(log);
    }
}

namespace {

// Statements that give nodes of kinds their inputs do not accept, after the scene's own: to an
// input that holds a node, to a list (appending), and before and after the nodes are made.
const char kRefusedStatements[]
    = "with s:\n  .camera = red;\n  .groundPlane = later;\n"
      "with w:\n  .children[*] = red;\n  .children[*] = later;\n  .children[5] = red;\n"
      "lambert later:\n";

// The world's children by name, in order.
std::string childNames(sdk::Scene& scene)
{
    std::string names;
    const sdk::Input children = scene.findNode("w").input("children");
    for (unsigned long i = 0; i < children.inputCount(); ++i)
        names += (i ? "," : "") + std::string(children.input(i).asNode(false, nullptr).name().buf());
    return names;
}

} // namespace

// A scene text that gives an input a node of a kind it does not accept warns once, with the
// statement's place, and the input keeps its value: a node it held stays, a list keeps its elements
// (none is appended, a gap is not filled), whether the node is made before the statement or after
// it; read by the program and by the SDK alike.
TEST(NodeKind, ASceneTextRefusesANodeOfAnotherKindLeavingTheInputAndItsListAsTheyWere)
{
    TempDir dir;
    const std::string base = sceneText(dir.path(), "ziziro");
    const std::string file = dir.write("scene.qsa", base + kRefusedStatements);
    const long line = std::count(base.begin(), base.end(), '\n') + 2; // of ".camera = red;"
    const DidodRun run = runDidod({"-i:" + file, "-qa:s.camera;s.groundPlane"});
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_TRUE(contains(run.out, "cam\ngp")) << run.both;
    EXPECT_EQ(occurrences(run.both, "TYPE WARNING"), 5u) << run.both;
    EXPECT_TRUE(contains(run.both,
        "TYPE WARNING (" + std::to_string(line)
            + ",15): expected a node of kind camera @ s.camera but found the node red (lambert); the input "
              "keeps "
              "its value."))
        << run.both;
    EXPECT_FALSE(contains(run.both, "but found Null")) << run.both;
    EXPECT_FALSE(contains(run.both, "Cannot assign")) << run.both;

    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    hvtest::LogCapture log(true);
    ASSERT_FALSE(scene.read(file.c_str(), false, nullptr).isNullHandle());
    EXPECT_EQ(log.count("TYPE WARNING"), 5) << joined(log);
    EXPECT_EQ(std::string(scene.findNode("s").input("camera").asNode(false, nullptr).name().buf()), "cam");
    EXPECT_EQ(
        std::string(scene.findNode("s").input("groundPlane").asNode(false, nullptr).name().buf()), "gp");
    EXPECT_EQ(childNames(scene), "camXf,ballXf");
}

// A binary scene written from one whose inputs the SDK gave nodes of kinds they do not accept reads
// back without them: one warning each, the input as it was before the record, the list without the
// element.
TEST(NodeKind, ABinarySceneRefusesANodeOfAnotherKindLeavingTheListAsItWas)
{
    TempDir dir;
    const std::string text = dir.write("scene.qsa", sceneText(dir.path(), "ziziro"));
    const std::string binary = dir.file("scene.qsx");
    {
        sdk::Scene scene;
        ASSERT_TRUE(scene.loadDefs(""));
        ASSERT_FALSE(scene.read(text.c_str(), false, nullptr).isNullHandle());
        const sdk::Node red = scene.findNode("red");
        ASSERT_TRUE(scene.findNode("s").input("groundPlane").setNode(red));
        sdk::Input children = scene.findNode("w").input("children");
        ASSERT_TRUE(children.appendElement().setNode(red));
        ASSERT_TRUE(children.appendElement().setNode(scene.findNode("ball")));
        ASSERT_EQ(childNames(scene), "camXf,ballXf,red,ball");
        ASSERT_TRUE(scene.write(binary.c_str(), nullptr));
    }
    sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(""));
    hvtest::LogCapture log(true);
    ASSERT_FALSE(scene.read(binary.c_str(), false, nullptr).isNullHandle());
    EXPECT_EQ(log.count("TYPE WARNING"), 2) << joined(log);
    EXPECT_TRUE(scene.findNode("s").input("groundPlane").asNode(false, nullptr).isNullHandle());
    EXPECT_EQ(childNames(scene), "camXf,ballXf,ball");
}
