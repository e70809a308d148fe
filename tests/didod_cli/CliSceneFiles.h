#pragma once
// Scene texts the command-line tests render: a ground plane of one diffuse material under a
// uniform sky, seen from above by a small camera.
#include <string>

#include <gtest/gtest.h>

namespace didod_cli_test {

struct SceneSpec {
    bool settings = true;
    bool camera = true;
    bool pass = true;
    int width = 64, height = 64;
    double albedo = 0.5;
    double minutes = 0.02;         // the beauty pass's time limit
    std::string solver = "ziziro"; // the beauty pass's solver
    std::string outputDir;         // the settings' output directory; empty keeps the default
    std::string extra;             // statements appended to the text
};

std::string sceneText(const SceneSpec& spec);

// The guide's first scene (a red sphere on a grey ground under a late-afternoon sky with its sun)
// at the resolution, its beauty pass "beauty" of the kind with the statements, and the statements
// added to the text ("cam" is its camera, "s" its settings).
std::string sphereSceneText(int width, int height, const std::string& passKind, const std::string& pass,
    const std::string& extra = "");

// True when the run's engine refused to start because the program carries no path-tracing solver
// (the stand-in that refuses to make one); such a run ends with exit code 2.
bool refusedForLackOfSolver(const std::string& console);

// A reference node under the world "w" of sceneText that reads the file <name><ext> of the folder.
std::string referenceTo(const std::string& dir, const std::string& node, const std::string& name,
    const std::string& ext = ".qsa");

// Renders the scene file through the SDK's engine in this process until it stops (at most 120 s).
::testing::AssertionResult renderThroughSdk(const std::string& scene);

// A 2 x 2 TGA picture stored from its top row: red above, blue below.
std::string redOverBlueTga();

// Renders the scene on the command line, which must not continue from its render image at qsi
// because it was made from other contents of the file (its real path): the line says so.
void expectNotContinuedForOtherContents(
    const std::string& scene, const std::string& qsi, const std::string& file);

// A 2 x 2 TGA picture of one colour (three bytes, blue green red), the same size whatever the colour.
std::string plainTga(const char* bgr);

} // namespace didod_cli_test
