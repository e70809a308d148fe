// The limits a render farm sets on the real executable: the soft CPU time limit (SIGXCPU, SIGKILL at
// the hard one) stops the render as SIGTERM does, a file-size limit fails the save with the system's
// reason and keeps the earlier files, and a small stack limit renders.
#include "didod/core/qsi/QsiOld.h"
#include "tests/CheckedBuild.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// A plane under a white sky in the solver given, on two threads, saved as out.png (and out.qsi).
std::string writeScene(const TempDir& dir, const std::string& solver, double minutes, int side = 32)
{
    SceneSpec spec;
    spec.solver = solver;
    spec.outputDir = dir.path();
    spec.width = spec.height = side;
    spec.minutes = minutes;
    spec.extra = "with s:\n  .threads = 2;\n";
    if (minutes > 1.0)
        spec.extra += solver == "dudiv" ? "with beauty:\n  .targetLevel = 30u;\n"
                                        : "with beauty:\n  .targetNoise = 0;\n  .targetLevel = 100;\n";
    return dir.write("scene.qsa", sceneText(spec));
}

// The names in the folder that a save leaves only when it went wrong: a temporary or a lock file.
std::vector<std::string> leftovers(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (contains(name, ".didod-save-") || contains(name, ".lock")) names.push_back(name);
    }
    return names;
}

} // namespace

// The soft CPU limit reached (2 CPU seconds of a render of two threads, the hard limit far off, or
// at the same value as `ulimit -t` sets it): the kernel's SIGXCPU, repeated every CPU second, is one
// stop that saves what was rendered, and the program ends as the signal would end it (128 + 24).
TEST(CliFarmLimits, TheSoftCpuLimitIsAStopThatSaves)
{
    const struct {
        const char* solver;
        std::string limit;
    } cases[]
        = {{"dudiv", "--cpu=2:" + std::to_string(120 * checkedbuild::kSlowdown)}, {"ziziro", "--cpu=3"}};
    for (const auto& [solver, limit] : cases) {
        SCOPED_TRACE(std::string(solver) + " " + limit);
        TempDir dir;
        const std::string scene = writeScene(dir, solver, 2.0);
        DidodEnv env;
        env.limits = {limit};
        const DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("out.png")}, env);
        if (refusedForLackOfSolver(run.both)) continue;
        EXPECT_EQ(run.status, 128 + SIGXCPU) << run.both;
        EXPECT_TRUE(contains(run.out, "SIGXCPU received: the CPU time limit is reached, stopping render."))
            << run.both;
        EXPECT_TRUE(contains(run.out, "Done.")) << run.both;
        EXPECT_TRUE(leftovers(dir).empty()) << run.both;
        // A start that took the whole limit (a slow checked build) stops before the first sample.
        if (contains(run.out, "nothing was rendered")) continue;
        EXPECT_TRUE(fs::is_regular_file(dir.file("out.png")) && fs::file_size(dir.file("out.png")) > 0);
        if (std::string(solver) == "dudiv") {
            EXPECT_TRUE(fs::is_regular_file(dir.file("out.qsi")));
        }
    }
}

// A CPU limit whose soft and hard values are one (prlimit --cpu=N, as ulimit -t sets it) on a render of
// four threads and a picture large enough that its save takes seconds: what the program keeps back
// grows with the picture, so the save ends before the hard limit's SIGKILL: exit 128 + SIGXCPU, the
// picture (and dudiv's render image) whole, no lock and no temporary left. A fresh dudiv render
// stopped within its first iteration saves nothing, and that iteration of such a picture takes about
// as long as its reserve (5 and 10 CPU seconds with the start, on a loaded machine): its limit leaves
// the render three times that before the reserve, which the limit does not change.
TEST(CliFarmLimits, TheCpuLimitLeavesTheSaveOfALargePictureItsTime)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP()
        << "the checked builds' save takes a multiple of the processor time the reserve is measured for";
#endif
    const struct {
        int width, height, cpuSeconds, dudivCpuSeconds;
    } sizes[] = {{1600, 900, 10, 20}, {2400, 1350, 20, 40}};
    for (const auto& size : sizes)
        for (const char* solver : {"dudiv", "ziziro"}) {
            const int cpuSeconds = std::string(solver) == "dudiv" ? size.dudivCpuSeconds : size.cpuSeconds;
            SCOPED_TRACE(std::string(solver) + " " + std::to_string(size.width) + "x"
                + std::to_string(size.height) + " --cpu=" + std::to_string(cpuSeconds));
            TempDir dir;
            SceneSpec spec;
            spec.solver = solver;
            spec.outputDir = dir.path();
            spec.width = size.width;
            spec.height = size.height;
            spec.minutes = 10.0;
            spec.extra = "with s:\n  .threads = 4;\nwith beauty:\n  .samplesLimit = 0;\n  .targetNoise = 0;\n"
                         "  .targetLevel = 100;\n";
            const std::string scene = dir.write("scene.qsa", sceneText(spec));
            DidodEnv env;
            env.limits = {"--cpu=" + std::to_string(cpuSeconds)};
            const DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("out.png")}, env);
            if (refusedForLackOfSolver(run.both)) continue;
            EXPECT_EQ(run.status, 128 + SIGXCPU) << run.both;
            EXPECT_TRUE(contains(run.out, "Done.")) << run.both;
            EXPECT_TRUE(leftovers(dir).empty()) << run.both;
            auto in = OIIO::ImageInput::open(dir.file("out.png"));
            EXPECT_TRUE(in) << run.both;
            if (!in) continue;
            EXPECT_EQ(in->spec().width, size.width);
            EXPECT_EQ(in->spec().height, size.height);
            std::vector<unsigned char> pixels(size_t(size.width) * size.height * in->spec().nchannels);
            EXPECT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, pixels.data()));
            if (std::string(solver) == "dudiv") {
                hv::didod::QsiOld q;
                hv::didod::QsiHeader header;
                hv::String error;
                EXPECT_TRUE(q.loadWithCreate(header, dir.file("out.qsi").c_str(), &error))
                    << error.buf() << "\n"
                    << run.both;
                EXPECT_GT(q.header.iterations, 0u);
            }
        }
}

// Under a file-size limit (ulimit -f, SIGXFSZ at its default) smaller than what the render writes,
// over the files of an earlier render of the same name: the save fails with the system's reason,
// the run ends "Failed." with exit code 1, not on the signal, the earlier files stay as they were,
// and no temporary or lock file is left.
TEST(CliFarmLimits, AFileSizeLimitFailsTheSaveAndKeepsTheEarlierFiles)
{
    struct Case {
        const char* solver;
        uint64_t limit; // below what the render writes
        const char* failed;
    } cases[] = {
        {"dudiv", 16 * 1024, "Failed to save QSI: "},
        {"ziziro", 512, "Cannot write image "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.solver);
        TempDir dir;
        const std::string scene = writeScene(dir, c.solver, 0.005, 64);
        const std::vector<std::string> args {"-i:" + scene, "-o:" + dir.file("out.png")};
        const DidodRun first = runDidod(args);
        if (refusedForLackOfSolver(first.both)) continue;
        ASSERT_EQ(first.status, 0) << first.both;
        std::vector<std::pair<std::string, std::string>> earlier;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().extension() != ".qsa")
                earlier.emplace_back(e.path().string(), fileBytes(e.path().string()));
        DidodEnv env;
        env.fileSizeLimit = c.limit;
        const DidodRun run = runDidod(args, env);
        EXPECT_EQ(run.status, 1) << run.both;
        EXPECT_TRUE(contains(run.both, c.failed)) << run.both;
        EXPECT_TRUE(contains(run.both, std::strerror(EFBIG))) << run.both;
        EXPECT_TRUE(contains(run.both, "Failed.")) << run.both;
        EXPECT_TRUE(leftovers(dir).empty()) << run.both;
        // A file small enough for the limit is written anew; one that is not stays the earlier one.
        for (const auto& [path, bytes] : earlier) {
            if (bytes.size() <= c.limit) continue;
            EXPECT_EQ(fileBytes(path), bytes) << path;
        }
    }
}

// A stack limit of 128 KB (ulimit -s 128) makes every thread's default stack that small: the program
// gives its threads, and its own work, the stack it needs, and both solvers render the sample.
TEST(CliFarmLimits, ASmallStackLimitRenders)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP() << "the sanitizers' runtime sizes its own stacks from the limit before the program starts";
#endif
    const std::string demo = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";
    for (const char* solver : {"dudiv", "ziziro"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        DidodEnv env;
        env.limits = {"--stack=131072"};
        const std::string fragment
            = std::string("-pf:with beauty:\n .timeLimit = 0.005;\n .solver = \"") + solver + "\";";
        const DidodRun run
            = runDidod({"-i:" + demo, "-res:64x36", fragment, "-o:" + dir.file("out.png")}, env);
        if (refusedForLackOfSolver(run.both)) continue;
        EXPECT_EQ(run.status, 0) << run.both;
        EXPECT_TRUE(fs::is_regular_file(dir.file("out.png"))) << run.both;
    }
}
