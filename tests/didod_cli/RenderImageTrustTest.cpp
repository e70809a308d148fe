// What a render image (.qsi) is continued from, on the real program: a header whose iteration count
// disagrees with the counts its data hold, and an image made from other contents of a file the
// scene reads, are neither resumed from (by either legacy solver) nor merged, nor offered by the
// SDK; the run says why and keeps the file aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "didod_sdk/api/Handles.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The scene as the SDK reads it, and its beauty pass.
struct SdkScene {
    explicit SdkScene(const std::string& path)
    {
        scene.loadDefs(hv::String(""));
        EXPECT_FALSE(scene.read(hv::String(path.c_str()), false, nullptr).isNullHandle()) << path;
        scene.setLocation(hv::String(path.c_str()));
        pass = scene.findNode(hv::String("beauty"));
        EXPECT_FALSE(pass.isNullHandle());
    }
    bool canResume() const { return scene.canResumeQsi(pass); }
    std::string qsi() const { return scene.qsiPath(pass).buf(); }

    hv::didod_sdk::Scene scene;
    hv::didod_sdk::Node pass;
};

// A 32 x 32 render of the solver to level 2 without a time limit, saving its render image from level 1
// into the folder; `extra` is added to the scene.
std::string writeScene(const TempDir& dir, const std::string& solver, const std::string& extra = "")
{
    SceneSpec spec;
    spec.solver = solver;
    spec.outputDir = dir.path();
    spec.minutes = 0.0;
    spec.width = spec.height = 32;
    spec.extra = "with beauty:\n  .targetLevel = 2u;\n  .saveQsi = 1;\n  .saveImage = -1;\n" + extra;
    return dir.write("scene.qsa", sceneText(spec));
}

uint64_t iterationsOf(const std::string& path)
{
    hv::didod::QsiOld q;
    hv::didod::QsiHeader header;
    hv::String error;
    return q.loadWithCreate(header, path.c_str(), &error) ? header.iterations : 0;
}

// The bytes with the little-endian 64-bit field at the offset replaced by value.
std::string withU64(std::string bytes, size_t offset, uint64_t value)
{
    for (size_t i = 0; i < 8; ++i) bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

constexpr size_t kIterationsAt = 19;

} // namespace

// Counts of 1, of one flipped byte and of 2^31 - 1 over a render image of a few iterations.
TEST(CliRenderImageTrust, AHeaderCountThatDisagreesWithItsDataIsNotBelieved)
{
    for (const char* solver : {"dudiv", "ares"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        const std::string scene = writeScene(dir, solver);
        const SdkScene sdk(scene);
        const std::string qsi = sdk.qsi();
        const std::vector<std::string> args {"-i:" + scene};
        const DidodRun first = runDidod(args);
        ASSERT_EQ(first.status, 0) << first.both;
        const std::string good = fileBytes(qsi);
        const uint64_t iterations = iterationsOf(qsi);
        ASSERT_GT(iterations, 1u);
        ASSERT_LT(iterations, 256u);
        EXPECT_TRUE(sdk.canResume());
        dir.write("good.qsi", good);

        const struct {
            const char* what;
            uint64_t count;
            const char* why;
        } cases[] = {
            {"one iteration", 1, "fewer than the"},
            {"a flipped byte", iterations ^ 0x5A00u, "more than its samples can have taken"},
            {"2^31 - 1", (uint64_t(1) << 31) - 1, "more than its samples can have taken"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            fs::remove(qsi + ".bak-1");
            fs::remove(dir.file("m.qsi"));
            const std::string damaged = withU64(good, kIterationsAt, c.count);
            dir.write(fs::path(qsi).filename().string(), damaged);
            const std::string why = "its header counts " + std::to_string(c.count) + " iterations, " + c.why;

            EXPECT_FALSE(sdk.canResume());
            const DidodRun merge = runDidod({"-m", "-o:" + dir.file("m"), dir.file("good.qsi"), qsi});
            EXPECT_NE(merge.status, 0) << merge.both;
            EXPECT_TRUE(contains(merge.both, "cannot read " + qsi + ": " + why)) << merge.both;
            EXPECT_FALSE(fs::exists(dir.file("m.qsi")));

            const DidodRun run = runDidod(args);
            ASSERT_EQ(run.status, 0) << run.both;
            EXPECT_TRUE(contains(run.both, "QSI: " + qsi + " cannot be resumed from: " + why)) << run.both;
            EXPECT_FALSE(contains(run.both, "Resume QSI")) << run.both;
            EXPECT_EQ(fileBytes(qsi + ".bak-1"), damaged) << "kept aside as it was";
            EXPECT_EQ(iterationsOf(qsi), iterations) << "a fresh render in its place";
        }
    }
}
