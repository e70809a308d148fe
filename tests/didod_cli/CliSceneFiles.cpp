#include "tests/didod_cli/CliSceneFiles.h"

#include <unistd.h>

#include <cstdio>

#include "didod/core/control/Engine.h"
#include "tests/didod_cli/DidodProcess.h"

namespace didod_cli_test {

std::string sceneText(const SceneSpec& s)
{
    char buffer[256];
    std::string t;
    t += "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n";
    if (s.settings) t += "  .settings = s;\n";
    t += "xform w:\n  .children[*] = planeXf;\n";
    if (s.camera) t += "  .children[*] = camXf;\n";
    // Looking straight down from 5 m: local +Z (the view) is world -Z, image up is world +Y.
    t += "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n  .children[*] = "
         "cam;\n";
    std::snprintf(buffer, sizeof buffer, "camera cam:\n  .resolution = vec2(%d %d);\n", s.width, s.height);
    t += buffer;
    t += "  .lens = lens1;\n  .sensor = sens;\nthinLens lens1;\nsensor sens;\n";
    t += "xform planeXf:\n  .material = ground;\n  .children[*] = pl;\nplane pl:\n  .sizeX = 100;\n  .sizeY "
         "= 100;\n";
    std::snprintf(buffer, sizeof buffer, "lambert ground:\n  .reflectance = rgba(%g %g %g 1);\n", s.albedo,
        s.albedo, s.albedo);
    t += buffer;
    t += "colorDome sky:\n  .color = rgba(1 1 1 1);\n";
    std::snprintf(buffer, sizeof buffer, "beautyPass beauty:\n  .timeLimit = %g;\n  .solver = \"%s\";\n",
        s.minutes, s.solver.c_str());
    t += buffer;
    if (s.settings) {
        t += "settings s:\n  .environment = sky;\n";
        if (s.camera) t += "  .camera = cam;\n";
        if (s.pass) t += "  .beautyPass = beauty;\n";
        if (!s.outputDir.empty()) t += "  .outputDir = \"" + s.outputDir + "\";\n";
    }
    return t + s.extra;
}

std::string sphereSceneText(
    int width, int height, const std::string& passKind, const std::string& pass, const std::string& extra)
{
    std::string t = "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n"
                    "xform w:\n  .children[*] = camXf;\n  .children[*] = ballXf;\n"
                    "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -0.233373 -0.972387 0 0 0.972387 "
                    "-0.233373 0 0 -7.5 2.4 1);\n  .children[*] = cam;\n";
    t += "camera cam:\n  .resolution = vec2(" + std::to_string(width) + " " + std::to_string(height)
        + ");\n  .ev = 13;\n  .lens = lens1;\n  .sensor = sens;\nthinLens lens1;\nsensor sens:\n"
          "  .tonemapping = tm;\naces tm;\n";
    t += "xform ballXf:\n  .steps[0].xform = mat4(1 0 0 0 0 1 0 0 0 0 1 0 0 0 0.6 1);\n  .material = red;\n"
         "  .children[*] = ball;\nsphere ball:\n  .radius = 0.6;\nlambert red:\n  .reflectance = rgba(0.7 "
         "0.18 0.12 1);\nskyDome sky:\n  .hour = 17;\n  .turbidity = 3;\nlambert groundMaterial:\n"
         "  .reflectance = rgba(0.45 0.45 0.45 1);\ngroundPlane ground:\n  .material = groundMaterial;\n";
    t += passKind + " beauty:\n" + pass;
    t += "settings s:\n  .camera = cam;\n  .environment = sky;\n  .groundPlane = ground;\n"
         "  .beautyPass = beauty;\n";
    return t + extra;
}

bool refusedForLackOfSolver(const std::string& console)
{
    return console.find("the ziziro solver is not available.") != std::string::npos;
}

std::string referenceTo(
    const std::string& dir, const std::string& node, const std::string& name, const std::string& ext)
{
    return "xform w:\n  .children[*] = " + node + ";\nreference " + node + ":\n  .dir = \"" + dir
        + "\";\n  .file = \"" + name + "\";\n  .ext = \"" + ext + "\";\n";
}

::testing::AssertionResult renderThroughSdk(const std::string& scene)
{
    hv::didod_sdk::Engine engine;
    engine.scene().loadDefs("");
    if (!engine.loadScene(scene.c_str(), nullptr))
        return ::testing::AssertionFailure() << "not loaded: " << scene;
    if (!engine.start()) return ::testing::AssertionFailure() << "not started: " << scene;
    for (int i = 0; i < 1200 && !engine.stopped(); ++i) ::usleep(100000);
    if (!engine.stopped()) return ::testing::AssertionFailure() << "still rendering: " << scene;
    return ::testing::AssertionSuccess();
}

std::string redOverBlueTga()
{
    std::string tga(18, '\0');
    tga[2] = 2;                                                        // uncompressed true colour
    tga[12] = 2, tga[14] = 2;                                          // 2 x 2
    tga[16] = 24, tga[17] = 0x20;                                      // 24 bits, first row at the top
    const std::string red("\x00\x00\xff", 3), blue("\xff\x00\x00", 3); // BGR
    return tga + red + red + blue + blue;
}

void expectNotContinuedForOtherContents(
    const std::string& scene, const std::string& qsi, const std::string& file)
{
    const DidodRun run = runDidod({"-i:" + scene});
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_TRUE(contains(run.both,
        "Cannot resume beauty from " + qsi + ": it was made from other contents of " + file
            + " (the file changed since)."))
        << run.both;
    EXPECT_FALSE(contains(run.both, "Resume QSI")) << run.both;
}

std::string plainTga(const char* bgr)
{
    std::string tga(18, '\0');
    tga[2] = 2, tga[12] = 2, tga[14] = 2, tga[16] = 24, tga[17] = 0x20;
    for (int i = 0; i < 4; ++i) tga += std::string(bgr, 3);
    return tga;
}

} // namespace didod_cli_test
