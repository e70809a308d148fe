// Every render image the program writes reads back through its own checks: renders of regions,
// a render stopped within an iteration, forced merges of regions and merges of many inputs, each
// written, then read back (the legacy image's load and the SDK's count check), resumed and merged
// again. A refused render image is refused in one decision: its line said once, the file kept aside
// and not continued, through the command line and the SDK's engine alike.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "didod_sdk/api/QsiCounts.h"
#include "hv_core/fs/File.h"
#include "tests/LogCapture.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// Whether the render image at path reads back: the legacy image loads it, and the SDK's check of its
// counts (the resume answer's) agrees with its header. iterations receives its count.
::testing::AssertionResult readsBack(const std::string& path, uint64_t* iterations = nullptr)
{
    hv::didod::QsiOld q;
    hv::didod::QsiHeader h;
    hv::String error;
    if (!q.loadWithCreate(h, path.c_str(), &error))
        return ::testing::AssertionFailure() << path << " does not load: " << error.buf();
    hv::File f;
    if (!hv::didod_sdk::impl::readQsiHeader(h, path.c_str(), f, &error))
        return ::testing::AssertionFailure() << path << ": " << error.buf();
    const hv::String why = hv::didod_sdk::impl::qsiFileCountsDisagree(h, f);
    if (!why.isEmpty()) return ::testing::AssertionFailure() << path << ": " << why.buf();
    if (iterations) *iterations = h.iterations;
    return ::testing::AssertionSuccess();
}

// A 32 x 32 dudiv render to the level (8: 22 iterations), saving its render image from level 1, of
// the region (x, y, width, height; none when width is 0).
std::string regionScene(int level, int x = 0, int y = 0, int width = 0, int height = 0, double minutes = 0.0)
{
    SceneSpec spec;
    spec.solver = "dudiv";
    spec.minutes = minutes;
    spec.width = spec.height = 32;
    spec.extra = "with beauty:\n  .targetLevel = " + std::to_string(level)
        + "u;\n  .saveQsi = 1;\n  .saveImage = -1;\n";
    if (width != 0)
        spec.extra += "region rg:\n  .offset = vec2(" + std::to_string(x) + " " + std::to_string(y)
            + ");\n  .size = vec2(" + std::to_string(width) + " " + std::to_string(height)
            + ");\nwith cam:\n  .region = rg;\n";
    return sceneText(spec);
}

DidodRun merge(const std::string& out, const std::vector<std::string>& inputs, bool force)
{
    std::vector<std::string> args {"-m", "-o:" + out};
    if (force) args.push_back("--forceMerge");
    args.insert(args.end(), inputs.begin(), inputs.end());
    return runDidod(args);
}

} // namespace

TEST(CliRenderImageRoundTrip, RegionStoppedAndMergedRenderImagesReadBackResumeAndMergeAgain)
{
    TempDir dir;
    // Two halves and four quarters of the frame, each a scene of its own folder.
    struct Part {
        std::string name;
        int x, y, w, h, level;
    };
    const std::vector<Part> parts {{"top", 0, 0, 32, 16, 8}, {"bottom", 0, 16, 32, 16, 8},
        {"q1", 0, 0, 16, 16, 6}, {"q2", 16, 0, 16, 16, 6}, {"q3", 0, 16, 16, 16, 6},
        {"q4", 16, 16, 16, 16, 6}};
    auto imageOf = [&](const std::string& name) { return dir.file(name + "/scene.qsi"); };
    // The scene of the folder rendered further as the text: it continues from its render image, of
    // the iterations, and saves one of more that reads back.
    auto resumeFurther = [&](const std::string& name, const std::string& text, uint64_t iterations) {
        dir.write(name + "/scene.qsa", text);
        const DidodRun run = runDidod({"-i:" + dir.file(name + "/scene.qsa")});
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(contains(run.both, "Resume QSI: " + imageOf(name))) << run.both;
        uint64_t after = 0;
        EXPECT_TRUE(readsBack(imageOf(name), &after));
        EXPECT_GT(after, iterations);
    };
    for (const Part& p : parts) {
        SCOPED_TRACE(p.name);
        fs::create_directories(dir.file(p.name));
        dir.write(p.name + "/scene.qsa", regionScene(p.level, p.x, p.y, p.w, p.h));
        const DidodRun run = runDidod({"-i:" + dir.file(p.name + "/scene.qsa")});
        ASSERT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(readsBack(imageOf(p.name)));
    }
    // A whole frame stopped as its render goes on (within an iteration or between two: either reads).
    fs::create_directories(dir.file("stopped"));
    dir.write("stopped/scene.qsa", regionScene(30, 0, 0, 0, 0, 10.0));
    bool sent = false;
    const DidodRun stopped
        = runDidod({"-i:" + dir.file("stopped/scene.qsa")}, {}, [&](pid_t pid, const std::string& said) {
              if (!sent && occurrences(said, "Saved QSI") >= 3) {
                  stopDidod(pid, SIGTERM);
                  sent = true;
              }
          });
    ASSERT_EQ(stopped.status, 128 + SIGTERM) << stopped.both;
    uint64_t stoppedIterations = 0;
    EXPECT_TRUE(readsBack(imageOf("stopped"), &stoppedIterations));

    // The halves, of other scenes (their regions), merge only by force; the result reads back and
    // merges again, alone and with more.
    const struct {
        const char* what;
        std::vector<std::string> inputs;
    } merges[] = {
        {"two halves", {"top", "bottom"}},
        {"four quarters", {"q1", "q2", "q3", "q4"}},
        {"quarters, halves and a stopped render", {"q1", "q2", "top", "bottom", "stopped"}},
    };
    for (const auto& m : merges) {
        SCOPED_TRACE(m.what);
        std::vector<std::string> inputs;
        for (const std::string& name : m.inputs) inputs.push_back(imageOf(name));
        const std::string out = dir.file("merged.qsi"), again = dir.file("again.qsi");
        fs::remove(out);
        fs::remove(again);
        const DidodRun first = merge(out, inputs, true);
        ASSERT_EQ(first.status, 0) << first.both;
        EXPECT_TRUE(readsBack(out));
        const DidodRun second = merge(again, {out}, false);
        EXPECT_EQ(second.status, 0) << second.both;
        EXPECT_TRUE(readsBack(again));
    }

    // The merged halves resumed by the top half's scene (the first input's), then merged again with
    // a quarter; the stopped render resumed to its end.
    const std::string halves = dir.file("halves.qsi");
    ASSERT_EQ(merge(halves, {imageOf("top"), imageOf("bottom")}, true).status, 0);
    uint64_t merged = 0;
    ASSERT_TRUE(readsBack(halves, &merged));
    fs::remove(imageOf("top"));
    fs::copy_file(halves, imageOf("top"));
    // Level 14 (56 samples a pixel) lies beyond the merged 44 a pixel of the top half.
    resumeFurther("top", regionScene(14, 0, 0, 32, 16), merged);
    const std::string last = dir.file("last.qsi");
    const DidodRun mergedAgain = merge(last, {imageOf("top"), imageOf("q4")}, true);
    EXPECT_EQ(mergedAgain.status, 0) << mergedAgain.both;
    EXPECT_TRUE(readsBack(last));

    resumeFurther("stopped", regionScene(14), stoppedIterations);
}

namespace {

// How the second render meets the render image: the command line, or the SDK's engine in this process.
enum class Via { Cli, Sdk };

// A 32 x 32 render of the solver to level 2, saving its render image, of a ground textured by
// tex.tga beside it; `extra` is added to the scene.
std::string texturedScene(const std::string& solver, const std::string& extra = "")
{
    SceneSpec spec;
    spec.solver = solver;
    spec.minutes = solver == "dudiv" ? 0.0 : 0.005;
    spec.width = spec.height = 32;
    spec.extra
        = "with beauty:\n  .targetLevel = 2u;\n  .saveQsi = 1;\n  .saveImage = -1;\n"
          "fileTexture tex:\n  .file = \"tex\";\n  .ext = \".tga\";\nlambert ground:\n  .reflectance |= "
          "tex.outColor;\n"
        + extra;
    return sceneText(spec);
}

std::string withByte(std::string bytes, size_t offset, char value)
{
    bytes[offset] = value;
    return bytes;
}

std::string replaced(std::string bytes, const std::string& from, const std::string& to)
{
    const size_t at = bytes.find(from);
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
}

// The line with each "Q:" put as the render image's path and each "D/" as its folder's, in one pass:
// what is put in is not searched again (the folder's random name may end in D or Q).
std::string withPaths(const std::string& line, const std::string& qsi, const std::string& folder)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const std::string mark = line.substr(i, 2);
        if (mark == "Q:" || mark == "D/") {
            out += (mark == "Q:" ? qsi : folder) + mark[1];
            ++i;
        } else {
            out += line[i];
        }
    }
    return out;
}

} // namespace

// Each way a render image is not continued from (a recorded file renamed in the record, a file
// changed, the scene changed, a model added with -imp: changed, the resolution, the format's version,
// counts that disagree with the header), through the command line and the SDK's engine: its line is
// said once, with its reason, the file is kept aside as it was and a fresh render saved in its place,
// never "Resume QSI". A ziziro render, which writes no render image, leaves one there alone and says
// nothing of it.
TEST(CliRenderImageRefusal, EachRefusalIsSaidOnceWithItsReasonAndTheFileKeptAsideNotContinued)
{
    const char kRed[] = "\x00\x00\xff", kBlue[] = "\xff\x00\x00";
    const std::string quad = "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3 4\n";
    const struct {
        const char* what;
        // The change after the first render: the render image's bytes, the scene's statements, the
        // texture's contents or the model's (empty: unchanged).
        std::string (*image)(const std::string&);
        std::string extra, texture, model;
        std::string line; // "Q": the render image, "D": the folder
        Via via = Via::Cli;
    } cases[] = {
        {"a recorded file renamed in the record",
            [](const std::string& b) { return replaced(b, "tex.tga", "Zex.tga"); }, "", "", "",
            "Cannot resume beauty from Q: it was made from D/Zex.tga, which the render does not read now "
            "(gone "
            "or unreadable)."},
        {"a recorded file renamed in the record, through the SDK",
            [](const std::string& b) { return replaced(b, "tex.tga", "Zex.tga"); }, "", "", "",
            "Cannot resume beauty from Q: it was made from D/Zex.tga, which the render does not read now "
            "(gone "
            "or unreadable).",
            Via::Sdk},
        {"a texture changed", nullptr, "", plainTga(kBlue), "",
            "Cannot resume beauty from Q: it was made from other contents of D/tex.tga (the file changed "
            "since)."},
        {"the scene changed", nullptr, "with pl:\n  .sizeX = 90;\n", "", "",
            "Cannot resume beauty from Q: the scene changed since it was made."},
        {"the scene changed, through the SDK", nullptr, "with pl:\n  .sizeX = 90;\n", "", "",
            "Cannot resume beauty from Q: the scene changed since it was made.", Via::Sdk},
        {"a model added with -imp: changed", nullptr, "", "",
            "v -1 -1 0\nv 2 -1 0\nv 2 2 0\nv -1 2 0\nf 1 2 3 4\n", "Cannot resume beauty from Q: "},
        {"the resolution", nullptr, "with cam:\n  .resolution = vec2(48 48);\n", "", "",
            "Cannot resume beauty due to resolution mismatch (expected 48 x 48 found 32 x 32)."},
        {"the format's version", [](const std::string& b) { return withByte(b, 3, 6); }, "", "", "",
            "Cannot resume beauty from Q: it is of the format's version 6, which no render continues "
            "(versions 7 "
            "on)."},
        {"the format's version, through the SDK", [](const std::string& b) { return withByte(b, 3, 6); }, "",
            "", "",
            "Cannot resume beauty from Q: it is of the format's version 6, which no render continues "
            "(versions "
            "7 on).",
            Via::Sdk},
        {"counts that disagree with the header", [](const std::string& b) { return withByte(b, 19, 1); }, "",
            "", "", "QSI: Q cannot be resumed from: its header counts 1 iterations, fewer than the"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("tex.tga", plainTga(kRed));
        dir.write("quad.obj", quad);
        dir.write("scene.qsa", texturedScene("dudiv"));
        const std::string folder = fs::canonical(dir.path()).string(), qsi = folder + "/scene.qsi";
        std::vector<std::string> args {"-i:" + dir.file("scene.qsa")};
        if (!c.model.empty()) args.push_back("-imp:" + dir.file("quad.obj"));
        const DidodRun first = runDidod(args);
        ASSERT_EQ(first.status, 0) << first.both;
        std::string saved = fileBytes(qsi);
        ASSERT_FALSE(saved.empty());
        if (c.image) dir.write("scene.qsi", saved = c.image(saved));
        if (!c.extra.empty()) dir.write("scene.qsa", texturedScene("dudiv", c.extra));
        if (!c.texture.empty()) dir.write("tex.tga", c.texture);
        if (!c.model.empty()) dir.write("quad.obj", c.model);
        const std::string line = replaced(withPaths(c.line, qsi, folder), "QSI: Q ", "QSI: " + qsi + " ");

        std::string said;
        if (c.via == Via::Sdk) {
            hvtest::LogCapture log;
            ASSERT_TRUE(renderThroughSdk(dir.file("scene.qsa")));
            for (const std::string& l : log.lines()) said += l + "\n";
        } else {
            const DidodRun run = runDidod(args);
            ASSERT_EQ(run.status, 0) << run.both;
            said = run.both;
        }
        EXPECT_EQ(occurrences(said, line), 1u) << line << "\n" << said;
        EXPECT_EQ(occurrences(said, "Cannot resume"), line.find("Cannot resume") == 0 ? 1u : 0u) << said;
        EXPECT_FALSE(contains(said, "Resume QSI")) << said;
        EXPECT_TRUE(fileBytes(qsi + ".bak-1") == saved) << "kept aside as it was";
        EXPECT_TRUE(readsBack(qsi)) << "a fresh render in its place";
    }

    // ziziro writes no render image: one at its name stays as it was, and nothing is said of it.
    TempDir dir;
    dir.write("tex.tga", plainTga(kRed));
    dir.write("scene.qsa", texturedScene("dudiv"));
    ASSERT_EQ(runDidod({"-i:" + dir.file("scene.qsa")}).status, 0);
    const std::string saved = fileBytes(dir.file("scene.qsi"));
    dir.write("scene.qsa", texturedScene("ziziro", "with pl:\n  .sizeX = 90;\n"));
    const DidodRun run = runDidod({"-i:" + dir.file("scene.qsa")});
    if (refusedForLackOfSolver(run.both)) return;
    ASSERT_EQ(run.status, 0) << run.both;
    EXPECT_FALSE(contains(run.both, "Cannot resume")) << run.both;
    EXPECT_FALSE(contains(run.both, "kept as")) << run.both;
    EXPECT_TRUE(fileBytes(dir.file("scene.qsi")) == saved) << "left as it was";
}
