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

// A render far larger than the machine is refused by either solver before it makes any of its
// buffers: the refusal is the run's first error, with the path tracer's exit code, and the program
// stays small (the legacy solver's sampler alone would take 6.4 GB at this size). The address-space
// limit keeps a missed check from taking the test machine's memory.
TEST(CliMemoryLimit, BothSolversRefuseARenderThatCannotFitBeforeMakingItsBuffers)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(HV_CHECKED_ASAN)                \
    || defined(HV_CHECKED_TSAN)
    GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
#endif
    for (const char* solver : {"ziziro", "dudiv"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        SceneSpec spec;
        spec.outputDir = dir.path();
        spec.solver = solver;
        const std::string scene = dir.write("huge.qsa", sceneText(spec));
        DidodEnv env;
        env.addressSpaceLimit = uint64_t(6) << 30;
        DidodRun run = runDidod({"-i:" + scene, "-res:40000x40000"}, env);
        if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
        EXPECT_EQ(run.status, 1) << run.both;
        const size_t error = run.both.find("[ERROR]");
        ASSERT_NE(error, std::string::npos) << run.both;
        const std::string first = run.both.substr(error, run.both.find('\n', error) - error);
        EXPECT_NE(first.find("Not enough memory to render 40000 x 40000: it needs "), std::string::npos)
            << first;
        EXPECT_NE(first.find(" MB are available."), std::string::npos) << first;
        EXPECT_NE(run.both.find("Failed."), std::string::npos) << run.both;
        EXPECT_LT(run.maxRssKiB, 1L << 20) << run.both;
    }
}
