// What the program says about its surroundings: a thread the system refuses (for want of memory,
// or forbidden outright) and a missing home directory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "didod_cli/ThreadBudget.h"
#include "tests/CheckedBuild.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// Runs didod with the arguments under a filter that refuses every new thread or process with EPERM,
// as a sandbox that forbids them does; the exit status (-1 when the filter cannot be set, -2 when the
// program had not ended after a minute) and standard error.
int runWithoutNewThreads(const std::vector<std::string>& args, std::string& err)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program {static_cast<unsigned short>(std::size(filter)), filter};
        // The alarm stays through execv: a program that hangs is ended (its status then -2).
        alarm(unsigned(60 * checkedbuild::kSlowdown));
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(125);
        std::vector<char*> argv {const_cast<char*>(HV_DIDOD_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(HV_DIDOD_EXE, argv.data());
        _exit(126);
    }
    close(pipeFds[1]);
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) != 0;)
        if (n > 0)
            err.append(buffer, size_t(n));
        else if (errno != EINTR)
            break;
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return -2;
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 125) return -1;
    return WEXITSTATUS(status);
}

} // namespace

// "Out of memory" only when the system refused for want of it; its own reason either way.
TEST(CliProcessMessages, ARefusedThreadIsReportedWithTheSystemsReason)
{
    struct Case {
        int error;
        std::string text;
    } cases[] = {
        {EAGAIN,
            "Out of memory: the system refused a thread or another resource (Resource temporarily "
            "unavailable)."},
        {ENOMEM, "Out of memory: the system refused a thread or another resource (Cannot allocate memory)."},
        {EPERM, "The system refused a thread or another resource (Operation not permitted)."},
    };
    for (const Case& c : cases) {
        StreamCapture err(stderr);
        {
            StreamCapture out(stdout);
            hv::didod_cli::printThreadRefused(c.error);
        }
        EXPECT_EQ(err.text(), " [ERROR] " + c.text + "\n");
    }

    // The check before main, in a sandbox that forbids new threads.
    std::string err;
    const int status = runWithoutNewThreads({"-v"}, err);
    ASSERT_NE(status, -2) << "the program did not end";
    if (status < 0) GTEST_SKIP() << "no system call filter here";
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, " [ERROR] The system refused a thread or another resource (Operation not permitted).\n");
}

// Without a home directory the program makes no "didod" folder in the current one; it says once
// that there is no user folder, unless "DIDOD_USER_DIR" names one.
TEST(CliProcessMessages, NoHomeDirectoryMakesNoUserFolderInTheCurrentOne)
{
    const std::string warning = "No didod user dir: HOME is not set; DIDOD_USER_DIR can name one.";
    TempDir dir;
    TempDir named;
    const std::string scene = dir.write("scene.qsa", sceneText({}));
    struct Case {
        const char* name;
        std::vector<std::string> extra, unset;
        bool warned;
    } cases[] = {
        {"HOME unset", {}, {"HOME", "DIDOD_USER_DIR"}, true},
        {"HOME empty", {"HOME="}, {"HOME", "DIDOD_USER_DIR"}, true},
        {"HOME unset, DIDOD_USER_DIR named", {"DIDOD_USER_DIR=" + named.path()}, {"HOME", "DIDOD_USER_DIR"},
            false},
    };
    const fs::path before = fs::current_path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cwd;
        fs::current_path(cwd.path());
        DidodEnv env;
        env.extra = c.extra;
        env.unset = c.unset;
        const DidodRun run = runDidod({"-i:" + scene, "-o:" + dir.file("out.png")}, env);
        fs::current_path(before);
        EXPECT_EQ(run.status == 2 ? 0 : run.status, 0) << run.both;
        EXPECT_TRUE(fs::is_empty(cwd.path())) << run.both;
        EXPECT_EQ(occurrences(run.both, warning), c.warned ? 1u : 0u) << run.both;
    }
}
