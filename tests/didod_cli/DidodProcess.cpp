#include "tests/didod_cli/DidodProcess.h"
#include "hv_core/os/Spawn.h"
#include "tests/CheckedBuild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace didod_cli_test {

std::string lastLine(const std::string& text)
{
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    size_t begin = text.rfind('\n', end);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin + 1));
}

std::string stripAnsi(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

namespace {

bool named(const std::string& entry, const char* name)
{
    size_t n = std::strlen(name);
    return entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=';
}

// The child that a watch of this thread's run stopped (stopDidod), and when; pid 0: none yet.
struct StopSent {
    pid_t pid = 0;
    std::chrono::steady_clock::time_point at {};
};
thread_local StopSent t_stopped;

} // namespace

DidodRun runDidod(
    const std::vector<std::string>& args, const DidodEnv& env, const OutputWatch& watch, int timeoutSeconds)
{
    TempDir scratchUser;
    std::vector<std::string> envp;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (named(entry, "DIDOD_DEV") || named(entry, "DIDOD_USER_DIR")) continue;
        if (std::any_of(env.unset.begin(), env.unset.end(),
                [&](const std::string& n) { return named(entry, n.c_str()); }))
            continue;
#if defined(__SANITIZE_ADDRESS__)
        if (named(entry, "ASAN_OPTIONS")) continue; // replaced below
#endif
        envp.push_back(entry);
    }
    if (env.dev) envp.push_back("DIDOD_DEV=1");
    if (std::find(env.unset.begin(), env.unset.end(), "DIDOD_USER_DIR") == env.unset.end())
        envp.push_back("DIDOD_USER_DIR=" + (env.userDir.empty() ? scratchUser.path() : env.userDir));
    for (const std::string& e : env.extra) envp.push_back(e);
#if defined(__SANITIZE_ADDRESS__)
    // Every run probes Vulkan, and the loader unloads the driver at each instance's end: a block the
    // driver keeps is then reported from an unknown module. The in-process test binaries keep the driver
    // loaded instead; the spawned executable runs without the leak check.
    envp.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif

    const std::string program = env.program.empty() ? std::string(HV_DIDOD_EXE) : env.program;
    std::vector<std::string> argv {program};
    // The shell sets the limits and execs the executable, which keeps them.
    std::string limits;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (env.addressSpaceLimit != 0)
        limits += "ulimit -v " + std::to_string(env.addressSpaceLimit / 1024) + " && ";
#endif
    if (env.fileSizeLimit != 0)
        limits += "ulimit -f " + std::to_string(std::max<uint64_t>(1, env.fileSizeLimit / 512)) + " && ";
    for (const std::string& ignored : env.ignoredSignals) limits += "trap '' " + ignored + " && ";
    if (!limits.empty() || !env.closedStreams.empty())
        argv = {"/bin/sh", "-c", limits + "exec \"$0\" \"$@\" " + env.closedStreams, program};
    std::vector<std::string> prefix;
    if (env.processLimit != 0 || !env.limits.empty()) {
        prefix = {"/usr/bin/prlimit"};
        if (env.processLimit != 0) prefix.push_back("--nproc=" + std::to_string(env.processLimit));
        prefix.insert(prefix.end(), env.limits.begin(), env.limits.end());
        prefix.push_back("--");
    }
    if (env.processUser != 0) {
        const std::string id = std::to_string(env.processUser);
        prefix.insert(
            prefix.begin(), {"/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    argv.insert(argv.begin(), prefix.begin(), prefix.end());
    argv.insert(argv.begin(), env.launcher.begin(), env.launcher.end());
    argv.insert(argv.end(), args.begin(), args.end());

    DidodRun run;
    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    // Where standard output goes when it is not captured; that pipe's reader goes at once.
    int outFd = outPipe[1];
    if (env.outputClosed) {
        int closedPipe[2];
        if (pipe2(closedPipe, O_CLOEXEC) == 0) {
            close(closedPipe[0]);
            outFd = closedPipe[1];
        }
    } else if (!env.outputFile.empty()) {
        outFd = open(env.outputFile.c_str(), O_WRONLY | O_CLOEXEC);
    }
    // The child starts with the signals at their default dispositions whatever the test runner set.
    constexpr int kDefaulted[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
    void (*previous[std::size(kDefaulted)])(int) = {};
    for (size_t i = 0; i < std::size(kDefaulted); ++i) previous[i] = std::signal(kDefaulted[i], SIG_DFL);
    pid_t pid = -1;
    int rc = outFd < 0
        ? errno
        : hv::os::spawn::start(argv[0], argv, &envp, pid, outFd, env.errorToOutput ? outFd : errPipe[1]);
    for (size_t i = 0; i < std::size(kDefaulted); ++i) std::signal(kDefaulted[i], previous[i]);
    if (outFd >= 0 && outFd != outPipe[1]) close(outFd);
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        return run;
    }
    std::string rawOut, rawErr, rawBoth;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false, stopDeadline = false;
    t_stopped = StopSent {};
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        int ready = poll(fds, 2, 200);
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n > 0) {
                (k == 0 ? rawOut : rawErr).append(buffer, size_t(n));
                rawBoth.append(buffer, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[k].fd);
                fds[k].fd = -1;
                --open;
            }
        }
        if (watch) watch(pid, stripAnsi(rawBoth));
        if (t_stopped.pid == pid && !stopDeadline) {
            stopDeadline = true;
            deadline = std::min(deadline, t_stopped.at + std::chrono::seconds(kEndAfterStopSeconds));
        }
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
            rawBoth += stopDeadline ? "\n[test] killed: the program had not ended "
                    + std::to_string(kEndAfterStopSeconds) + " s after it was stopped\n"
                                    : "\n[test] killed: the program had not ended after "
                    + std::to_string(timeoutSeconds) + " s\n";
        }
    }
    for (pollfd& f : fds)
        if (f.fd >= 0) close(f.fd);
    // The child's peak memory comes with its status.
    for (;;) {
        int raw = 0;
        rusage usage {};
        const pid_t r = wait4(pid, &raw, 0, &usage);
        if (r == -1 && errno == EINTR) continue;
        if (r != pid) break;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
        run.maxRssKiB = usage.ru_maxrss;
        break;
    }
    run.out = stripAnsi(rawOut);
    run.err = stripAnsi(rawErr);
    run.both = stripAnsi(rawBoth);
    return run;
}

const int kEndAfterStopSeconds = 30 * checkedbuild::kSlowdown;

void stopDidod(pid_t pid, int signal)
{
    if (t_stopped.pid != pid) t_stopped = {pid, std::chrono::steady_clock::now()};
    kill(pid, signal);
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "didod_cli_XXXXXX").string();
    if (mkdtemp(pattern.data())) m_path = pattern;
}

TempDir::~TempDir()
{
    if (m_path.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string TempDir::write(const std::string& name, const std::string& text) const
{
    std::string p = file(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

std::string fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace didod_cli_test
