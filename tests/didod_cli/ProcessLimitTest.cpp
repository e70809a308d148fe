// The program under a process limit (RLIMIT_NPROC): threads that the system refuses, from the
// libraries' start before main to the image library's workers and the render's own, end the run
// with the program's message and exit code or with a picture, never with a signal or a hang.
#include "didod_cli/ThreadBudget.h"
#include "hv_core/os/Memory.h"
#include "tests/CheckedBuild.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cerrno>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace didod_cli_test;

namespace {

const std::string kDemo = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";

// A user id of this test process alone (none of the machine's users has one this high), under which
// a limited child runs when the tests run as root, whom the limit does not bind: its count of tasks
// then starts at the child.
unsigned ownUserId() { return 3000000000u + unsigned(getpid()); }

} // namespace

TEST(ThreadBudget, CountsTheThreadsTheProcessLimitLeavesAndReapsItsChildren)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs a user of its own, which only root can take";
    // In a child of one thread under a user of its own: limit - 1 tasks are left beside it, asked
    // twice (the probe's children no longer count once it answers).
    for (const int limit : {1, 2, 5}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(unsigned(30 * checkedbuild::kSlowdown)); // a probe that hangs ends the child
            const rlimit rl {rlim_t(limit), rlim_t(limit)};
            const unsigned id = ownUserId();
            if (setgid(id) != 0 || setuid(id) != 0 || setrlimit(RLIMIT_NPROC, &rl) != 0) _exit(100);
            int failure = 0;
            const int first = hv::os::startableThreads(8, &failure);
            const int again = hv::os::startableThreads(8);
            if (first != again) _exit(101);
            if (first < 8 && failure != EAGAIN) _exit(102);
            _exit(first);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the child ended on signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), limit - 1);
    }
}

TEST(CliProcessLimit, TheSampleUnderAProcessLimitEndsWithThePictureOrTheProgramsMessage)
{
    // 1 and 3: short of the logging library's threads, started before main; 6 and 8: of the image
    // library's workers; 16 and 32: of the render's threads (on this machine's processors).
    for (const char* solver : {"ziziro", "dudiv"}) {
        for (const int limit : {1, 3, 6, 8, 16, 32}) {
            SCOPED_TRACE(std::string(solver) + ", process limit " + std::to_string(limit));
            TempDir dir;
            // The limited user writes the picture and its user folder there.
            ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
            const std::string picture = dir.file("limited.png");
            DidodEnv env;
            env.userDir = dir.path();
            env.extra = {"HOME=" + dir.path()};
            env.processLimit = limit;
            if (geteuid() == 0) env.processUser = ownUserId();
            const std::string fragment
                = std::string("-pf:with beauty:\n .timeLimit = 0.005;\n .solver = \"") + solver + "\";";
            DidodRun run = runDidod({"-i:" + kDemo, "-res:64x36", fragment, "-o:" + picture}, env, {},
                120 * checkedbuild::kSlowdown);
            if (refusedForLackOfSolver(run.both)) GTEST_SKIP() << "no path-tracing solver";
            // Never a signal (an abort is 134, a hung run killed at the bound 137).
            ASSERT_LT(run.status, 128) << run.both;
            EXPECT_EQ(run.both.find("terminate called"), std::string::npos) << run.both;
            if (run.status != 0) {
                EXPECT_TRUE(run.status == 1 || run.status == 2) << run.both;
                EXPECT_NE(run.err.find("[ERROR] "), std::string::npos) << run.both;
                continue;
            }
            auto in = OIIO::ImageInput::open(picture);
            ASSERT_TRUE(in) << run.both;
            EXPECT_EQ(in->spec().width, 64);
            EXPECT_EQ(in->spec().height, 36);
        }
    }
}
