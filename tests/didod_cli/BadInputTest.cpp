// Bad input on the real executable: each case with its texts and exit code, and no crash.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

using namespace didod_cli_test;

namespace {

template <class T>
std::string le(T value)
{
    std::string out(sizeof(T), '\0');
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = char((uint64_t(value) >> (8 * i)) & 0xFF);
    return out;
}
std::string str(const std::string& t) { return le<uint64_t>(t.size()) + t; }

// A binary scene whose first node name claims a terabyte.
std::string impossibleCounts()
{
    return "QSX" + le<uint64_t>(20260424) + str("2026-01-01T00:00:00+0000") + std::string(256, '\xFF')
        + le<uint32_t>(1) + le<uint64_t>(1ull << 40) + "settings";
}

std::string randomBytes(size_t n)
{
    std::mt19937 rng(58);
    std::string out(n, '\0');
    for (char& c : out) c = char(rng() & 0xFF);
    return out;
}

struct BadCase {
    const char* what;
    std::vector<std::string> args;
    bool renders;                  // the case goes on to a render
    int status;                    // its exit code when the render can run (or when it never renders)
    std::vector<std::string> said; // texts that appear on the console
    std::string errorBox = {};     // the text of an error box, when one is expected
};

} // namespace

TEST(CliBadInput, EachCaseEndsWithItsMessageAndExitCode)
{
    TempDir dir;
    SceneSpec good;
    good.outputDir = dir.path();
    std::string scene = dir.write("good.qsa", sceneText(good));
    std::string text = sceneText(good);
    std::string truncated = dir.write("truncated.qsa", text.substr(0, text.size() / 2));
    std::string noise = dir.write("noise.qsx", randomBytes(4096));
    std::string counts = dir.write("counts.qsx", impossibleCounts());
    SceneSpec spec = good;
    spec.settings = false;
    std::string noSettings = dir.write("nosettings.qsa", sceneText(spec));
    spec = good;
    spec.camera = false;
    std::string noCamera = dir.write("nocamera.qsa", sceneText(spec));
    spec = good;
    spec.pass = false;
    std::string noPass = dir.write("nopass.qsa", sceneText(spec));
    spec = good;
    spec.solver = "dudiv";
    std::string legacy = dir.write("legacy.qsa", sceneText(spec));
    spec = good;
    spec.outputDir = dir.file("absent/out");
    std::string noOutDir = dir.write("nooutdir.qsa", sceneText(spec));
    std::string regular = dir.write("regular.txt", "x");
    // Points only: the model importer skips its one mesh, and a file with nothing to import fails.
    std::string model = dir.write("model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    const std::string skipped = "Mesh 'aiMesh' is something other than a mesh, skipping it.";
    const std::string nothing
        = "Cannot import '" + model + "': it holds no mesh or camera that can be imported.";
    // One triangle: an import that gives a node.
    std::string triangle = dir.write("triangle.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    const std::string shortPass = "-pf:with nnbeautyPass:\n .timeLimit = 0.02;";
    // Imports that cannot be read: a USD layer of garbage, a PLY header that never ends.
    std::string badUsd = dir.write("bad.usda", "#usda 1.0\n((( not a layer\n");
    std::string badPly = dir.write("bad.ply", "ply\nformat ascii 1.0\nelement vertex 3\n");

    const std::string failedLoad = "Failed to load input file.";
    const std::string failedStart = "Failed to start rendering input file.";
    const BadCase cases[] = {
        {"truncated text scene", {"-i:" + truncated}, false, 1, {}, failedLoad},
        {"random bytes named as a binary scene", {"-i:" + noise}, false, 1, {}, failedLoad},
        {"binary scene with impossible counts", {"-i:" + counts}, false, 1, {}, failedLoad},
        {"model file as input", {"-i:" + model, "-res:64x64", "-od:" + dir.path(), shortPass}, false, 1,
            {skipped, nothing}, failedLoad},
        {"no settings node", {"-i:" + noSettings}, false, 2, {"There are no render passes."}, failedStart},
        {"no render pass", {"-i:" + noPass}, false, 2, {"There are no render passes."}, failedStart},
        {"no camera", {"-i:" + noCamera}, false, 2, {}, failedStart},
        {"legacy solver pass", {"-i:" + legacy}, true, 0, {}},
        {"missing import", {"-i:" + scene, "--import:" + dir.file("none.qsa")}, false, 1, {},
            "--import not found: " + dir.file("none.qsa")},
        {"unreadable USD import", {"-i:" + scene, "--import:" + badUsd}, false, 1, {},
            "Cannot import: " + badUsd},
        {"unreadable PLY import", {"-i:" + scene, "--import:" + triangle, "--import:" + badPly}, false, 1,
            {"Imported root node 'triangle_obj'"}, "Cannot import: " + badPly},
        {"empty final render-image directory", {"-i:" + scene, "-fqd:"}, false, 1, {},
            "Failed to create QSI output dir: "},
        {"missing output directory", {"-i:" + noOutDir}, false, 1, {},
            "Output directory does not exist: " + dir.file("absent/out")},
        {"model import with nothing to import", {"-i:" + scene, "--import:" + model}, false, 1,
            {"Importing " + model, skipped, nothing}, "Cannot import: " + model},
        {"resolution with y", {"-i:" + scene, "-res:640y480"}, false, 1, {},
            "Invalid resolution override: 640y480"},
        {"zero width", {"-i:" + scene, "-res:0x480"}, false, 1, {},
            "Failed to parse resolution override: 0x480"},
        {"negative width", {"-i:" + scene, "-res:-640x480"}, false, 1, {},
            "Failed to parse resolution override: -640x480"},
        {"zero size", {"-i:" + scene, "-res:0x0"}, false, 1, {}, "Failed to parse resolution override: 0x0"},
        {"resolution of letters", {"-i:" + scene, "-res:abc"}, false, 1, {},
            "Invalid resolution override: abc"},
        {"valid resolution", {"-i:" + scene, "-res:96x80"}, true, 0,
            {"Overriding 'resolution' with: 96 x 80 (was 64 x 64)"}},
        {"fragment setting an input the kind does not have",
            {"-i:" + scene, "-pf:with nnbeautyPass:\n .timeLimit = 0.02;\n .bogus = 3;"}, true, 0,
            {"(beautyPass) has no input 'bogus'; the fragment adds it."}},
        {"output directory below a regular file", {"-i:" + scene, "-od:" + regular + "/renders"}, true, 1,
            {"Failures occurred while overriding qsx values.",
                "Overrides that failed: -od:" + regular + "/renders"},
            "Failed to create explicit -od: " + regular + "/renders"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.what);
        DidodRun run = runDidod(c.args);
        int status = c.status;
        std::vector<std::string> said = c.said;
        const bool canRender = !refusedForLackOfSolver(run.both);
        if (c.renders && !canRender) {
            status = 2;
            said.push_back(failedStart);
        }
        EXPECT_EQ(run.status, status) << run.both;
        for (const std::string& s : said)
            EXPECT_NE(run.both.find(s), std::string::npos) << s << "\n" << run.both;
        if (!c.errorBox.empty()) {
            EXPECT_NE(run.err.find(" [ERROR] " + c.errorBox), std::string::npos) << run.err;
        }
        if (c.renders && canRender) {
            EXPECT_NE(run.out.find("Done."), std::string::npos) << run.out;
        }
        if (!c.renders) {
            EXPECT_EQ(run.both.find("Start rendering"), std::string::npos);
        }
    }
}

// A render larger than the machine's memory ends with the memory error and exit code 1 instead of
// being killed by the kernel. The child runs with an address-space limit, so that a missed check
// fails its allocations rather than take the test machine's memory.
TEST(CliBadInput, ARenderTooLargeForTheMemoryEndsWithItsMessageAndExitCode1)
{
    TempDir dir;
    SceneSpec good;
    good.outputDir = dir.path();
    const std::string scene = dir.write("good.qsa", sceneText(good));
    DidodEnv env;
    env.addressSpaceLimit = uint64_t(6) << 30;
    std::vector<std::string> sizes {"200000 x 200000"};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Without the limit only a size whose buffers refuse their element counts is safe.
    sizes.push_back("20000 x 20000");
#endif
    for (const std::string& size : sizes) {
        SCOPED_TRACE(size);
        std::string res = size;
        res.erase(std::remove(res.begin(), res.end(), ' '), res.end());
        DidodRun run = runDidod({"-i:" + scene, "-res:" + res}, env);
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 1) << run.both;
        const std::string said = "Not enough memory to render " + size + ": it needs ";
        const size_t at = run.both.find(said);
        ASSERT_NE(at, std::string::npos) << run.both;
        EXPECT_NE(run.both.find(" MB are available.", at), std::string::npos) << run.both;
        EXPECT_NE(run.both.find("Failed."), std::string::npos) << run.both;
    }
}
