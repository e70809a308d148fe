// The bundled sample under address-space limits on the real executable: memory or threads that the
// system refuses end the program with its own message and exit code, never a signal, and leave no
// picture written in part.
#include "tests/CheckedBuild.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdint>
#include <dirent.h>
#include <string>
#include <vector>

using namespace didod_cli_test;

namespace {

const std::string kDemo = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";

// The names in a folder, "." and ".." left out.
std::vector<std::string> entries(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

} // namespace

TEST(CliMemoryLimit, TheSampleUnderAnAddressSpaceLimitEndsWithTheProgramsMessage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
    // 1.5 GB: short of the render's buffers or of its threads; 3 GB: the threads of the render, the
    // ray tracer and the image library take the rest as they start (on this machine's processors).
    for (const char* solver : {"ziziro", "dudiv"}) {
        for (const uint64_t limit : {uint64_t(3) << 29, uint64_t(3) << 30}) {
            SCOPED_TRACE(std::string(solver) + ", " + std::to_string(limit >> 20) + " MB");
            TempDir dir;
            const std::string picture = dir.file("limited.png");
            DidodEnv env;
            env.addressSpaceLimit = limit;
            const std::string fragment
                = std::string("-pf:with beauty:\n .timeLimit = 0.005;\n .solver = \"") + solver + "\";";
            DidodRun run = runDidod({"-i:" + kDemo, fragment, "-o:" + picture}, env);
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            // Never a signal (an abort on an uncaught exception is 134, a crash 139).
            ASSERT_LT(run.status, 128) << run.both;
            EXPECT_EQ(run.both.find("terminate called"), std::string::npos) << run.both;
            if (run.status != 0) {
                EXPECT_TRUE(run.status == 1 || run.status == 2) << run.both;
                EXPECT_NE(run.err.find(" [ERROR] "), std::string::npos) << run.both;
            }
            // What was written is whole: the picture (a render that failed after writing it, at its
            // render image, keeps it), the render image; no temporary of either is left.
            bool havePicture = false;
            for (const std::string& name : entries(dir.path())) {
                if (name == "limited.qsi") continue;
                ASSERT_EQ(name, "limited.png") << run.both;
                havePicture = true;
                auto in = OIIO::ImageInput::open(picture);
                ASSERT_TRUE(in) << run.both;
                EXPECT_EQ(in->spec().width, 800);
                EXPECT_EQ(in->spec().height, 450);
                std::vector<unsigned char> px(size_t(800) * 450 * in->spec().nchannels);
                EXPECT_TRUE(in->read_image(0, 0, 0, in->spec().nchannels, OIIO::TypeDesc::UINT8, px.data()));
            }
            // A machine with room to spare renders.
            if (run.status == 0) {
                EXPECT_TRUE(havePicture) << run.both;
            }
        }
    }
}

namespace {

// The error lines of the run that name memory ("Out of memory: ...", "Not enough memory ...",
// "Insufficient memory: ...").
bool anErrorNamesMemory(const std::string& console)
{
    const std::string text = stripAnsi(console);
    for (size_t at = text.find("[ERROR]"); at != std::string::npos; at = text.find("[ERROR]", at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        if (line.find("memory") != std::string::npos) return true;
    }
    return false;
}

// Every error line that says memory ran out says how much is left (or was needed).
bool everyMemoryErrorHasAFigure(const std::string& console)
{
    const std::string text = stripAnsi(console);
    for (size_t at = text.find("[ERROR]"); at != std::string::npos; at = text.find("[ERROR]", at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        if (line.find("memory") != std::string::npos && line.find(" MB ") == std::string::npos) return false;
    }
    return true;
}

// The number after "Render memory estimate: " in the developer log; 0 without one.
uint64_t loggedEstimate(const std::string& console)
{
    const std::string key = "Render memory estimate: ";
    const size_t at = console.rfind(key);
    return at == std::string::npos ? 0 : std::stoull(console.substr(at + key.size()));
}

} // namespace

// A render far larger than the machine is refused by either solver before it makes any of its
// buffers: the refusal is the run's first error and its only mention of memory, with the path
// tracer's exit code, and the program stays small (the legacy solver's sampler alone would take
// 6.4 GB at 40000 x 40000). A scene file's size whose byte count passes 64 bits is refused the same
// way. The address-space limit keeps a missed check from taking the test machine's memory.
TEST(CliMemoryLimit, BothSolversRefuseARenderThatCannotFitBeforeMakingItsBuffers)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
    const struct {
        const char* resolutionOption; // or the scene's own
        const char* sceneResolution;
        const char* refused;
    } cases[] = {
        {"-res:40000x40000", nullptr, "Not enough memory to render 40000 x 40000: it needs "},
        {nullptr, "vec2(40000000 3975591378)", "Not enough memory to render 40000000 x "},
    };
    for (const auto& c : cases) {
        for (const char* solver : {"ziziro", "dudiv"}) {
            SCOPED_TRACE(std::string(solver) + ", " + c.refused);
            TempDir dir;
            SceneSpec spec;
            spec.outputDir = dir.path();
            spec.solver = solver;
            if (c.sceneResolution)
                spec.extra = std::string("with cam:\n  .resolution = ") + c.sceneResolution + ";\n";
            const std::string scene = dir.write("huge.qsa", sceneText(spec));
            DidodEnv env;
            env.addressSpaceLimit = uint64_t(6) << 30;
            std::vector<std::string> args {"-i:" + scene};
            if (c.resolutionOption) args.push_back(c.resolutionOption);
            DidodRun run = runDidod(args, env);
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            EXPECT_EQ(run.status, 1) << run.both;
            const size_t error = run.both.find("[ERROR]");
            ASSERT_NE(error, std::string::npos) << run.both;
            const std::string first = run.both.substr(error, run.both.find('\n', error) - error);
            EXPECT_NE(first.find(c.refused), std::string::npos) << first;
            EXPECT_NE(first.find(" MB are available."), std::string::npos) << first;
            EXPECT_EQ(occurrences(run.both, "memory"), 1u) << run.both;
            EXPECT_NE(run.both.find("Failed."), std::string::npos) << run.both;
            EXPECT_LT(run.maxRssKiB, 1L << 20) << run.both;
        }
    }
}

// A limit that leaves the program too little ends it with the message naming the limit: before the
// libraries' initialisers run when it is that small (just above what the loader needs, where they
// would abort on a memory or thread refused), else before the image library starts its workers; the
// others render, or end with a memory message and exit code 1: never a signal (an abort, a crash),
// never a hang, and no message that does not say it is memory. A refusal of the render's buffers or
// of its control thread states what they need and what is there.
TEST(CliMemoryLimit, EveryAddressSpaceLimitEndsWithThePictureOrAMemoryMessage)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
    for (const char* solver : {"ziziro", "dudiv"}) {
        for (const uint64_t mb : {470, 500, 600, 860, 880, 900, 1000, 1500}) {
            SCOPED_TRACE(std::string(solver) + ", " + std::to_string(mb) + " MB");
            TempDir dir;
            const std::string picture = dir.file("limited.png");
            DidodEnv env;
            env.addressSpaceLimit = mb << 20;
            const std::string fragment
                = std::string("-pf:with beauty:\n .timeLimit = 0.005;\n .solver = \"") + solver + "\";";
            DidodRun run = runDidod({"-i:" + kDemo, "-res:64x36", fragment, "-o:" + picture}, env, {}, 120);
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            ASSERT_LT(run.status, 128) << run.both;
            if (mb <= 600) {
                EXPECT_NE(run.both.find("Out of memory: the address-space limit of " + std::to_string(mb)
                              + " MB leaves "),
                    std::string::npos)
                    << run.both;
                EXPECT_EQ(run.both.find("Rendering "), std::string::npos) << run.both;
            }
            if (run.status != 0) {
                // A ray tracer that cannot be made ends as an unreadable input does, unless a thread
                // refused after it ends the run with 1 (what fails, and in which order, depends on
                // what else the process holds at that moment).
                const bool noRayTracer
                    = run.both.find("Out of memory: the ray tracer cannot be started") != std::string::npos;
                EXPECT_TRUE(run.status == 1 || (noRayTracer && run.status == 2)) << run.both;
                EXPECT_TRUE(anErrorNamesMemory(run.both)) << run.both;
                EXPECT_TRUE(everyMemoryErrorHasAFigure(run.both)) << run.both;
                if (run.both.find("Not enough memory to render ") != std::string::npos) {
                    EXPECT_NE(
                        run.both.find(" MB back for what it allocates as it renders; "), std::string::npos)
                        << run.both;
                }
                if (run.both.find("could not be started (") != std::string::npos
                    || run.both.find("could be started (") != std::string::npos) {
                    EXPECT_NE(run.both.find(" MB of address space for its stack; "), std::string::npos)
                        << run.both;
                }
                continue;
            }
            auto in = OIIO::ImageInput::open(picture);
            ASSERT_TRUE(in) << run.both;
            EXPECT_EQ(in->spec().width, 64);
        }
    }
}

// The legacy solver's estimate against its measured peak at 2000 x 2000: the peak above the
// program's own (the peak of a tiny render less that render's estimate) stays within 1.25 times
// the estimate, so a render that passes the check fits.
TEST(CliMemoryLimit, TheLegacySolversPeakStaysWithinItsEstimate)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP() << "the sanitizers' shadow and quarantine change the peak";
#endif
    struct Measured {
        uint64_t estimate = 0;
        uint64_t peak = 0;
    };
    auto measure = [](int side) {
        TempDir dir;
        SceneSpec spec;
        spec.outputDir = dir.path();
        spec.solver = "dudiv";
        spec.width = spec.height = side;
        spec.minutes = 0.005;
        spec.extra = "with s:\n  .threads = 2;\n";
        const std::string scene = dir.write("peak.qsa", sceneText(spec));
        DidodEnv env;
        env.extra = {"DIDOD_LOG_DEV=1"};
        DidodRun run = runDidod({"-i:" + scene}, env);
        EXPECT_EQ(run.status, 0) << run.both;
        return Measured {loggedEstimate(run.both), uint64_t(run.maxRssKiB) << 10};
    };
    const Measured tiny = measure(48), large = measure(2000);
    ASSERT_GT(tiny.estimate, 0u);
    ASSERT_GT(large.estimate, 0u);
    const uint64_t base = tiny.peak > tiny.estimate ? tiny.peak - tiny.estimate : 0;
    const double above = double(large.peak - std::min(large.peak, base));
    EXPECT_LE(above, 1.25 * double(large.estimate)) << "peak " << large.peak << ", base " << base;
    EXPECT_GE(above, 0.5 * double(large.estimate)) << "peak " << large.peak << ", base " << base;
}

// Under limits close to what the sample needs, steps that recover for lack of memory (fewer
// threads, a copy of the picture for the engine's observers, rows of the display image) go on with a
// warning that says what they gave up, given once; a run that ends with exit code 0 printed no error,
// and one that did not end so printed one. The picture is whole or the earlier file: a run that could
// not write it (a picture that misses rows, say) keeps the earlier one. The limits sweep the narrow
// band between a render refused before it starts and one that fits with a single thread.
TEST(CliMemoryLimit, ARunThatRecoversFromShortMemoryWarnsOnceAndOnlyAFailureErrs)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
    const struct {
        const char* solver;
        std::vector<uint64_t> limits; // MiB
    } cases[] = {{"ziziro", {1150, 1160, 1170, 1180, 1190}}, {"dudiv", {1160, 1180}}};
    for (const auto& [solver, limits] : cases) {
        for (const uint64_t mb : limits) {
            SCOPED_TRACE(std::string(solver) + ", " + std::to_string(mb) + " MiB");
            TempDir dir;
            const std::string picture = dir.file("limited.png");
            const std::string earlier = "the earlier picture";
            dir.write("limited.png", earlier);
            DidodEnv env;
            env.addressSpaceLimit = mb << 20;
            const std::string fragment
                = std::string("-pf:with beauty:\n .timeLimit = 0.005;\n .solver = \"") + solver + "\";";
            DidodRun run = runDidod({"-i:" + kDemo, fragment, "-o:" + picture}, env, {}, 120);
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            ASSERT_LT(run.status, 128) << run.both;
            EXPECT_EQ(run.status == 0, run.both.find("[ERROR]") == std::string::npos) << run.both;
            const bool kept = fileBytes(picture) == earlier;
            if (run.status == 0 || !kept) {
                auto in = OIIO::ImageInput::open(picture);
                ASSERT_TRUE(in) << run.both;
                EXPECT_EQ(in->spec().width, 800);
            }
            if (run.both.find("Cannot write image " + picture) != std::string::npos) {
                EXPECT_NE(run.status, 0) << run.both;
                EXPECT_TRUE(kept) << run.both;
            }
            EXPECT_LE(occurrences(run.both, "Cannot hold a copy of the 800 x 450 picture"), 1u) << run.both;
            EXPECT_LE(occurrences(run.both, "Display image: no memory"), 1u) << run.both;
        }
    }
}
