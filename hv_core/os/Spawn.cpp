#include "hv_core/os/Spawn.h"
#include "hv_core/os/Environment.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace hv::os::spawn {

namespace {

std::vector<char*> pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

} // namespace

int start(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>* env,
    pid_t& pid, int stdoutFd, int stderrFd)
{
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp;
    if (env) envp = pointers(*env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_t* actionsPtr = nullptr;
    if (stdoutFd >= 0 || stderrFd >= 0) {
        posix_spawn_file_actions_init(&actions);
        if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
        actionsPtr = &actions;
    }
    pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), actionsPtr, nullptr, args.data(), env ? envp.data() : environ);
    if (actionsPtr) posix_spawn_file_actions_destroy(actionsPtr);
    return rc;
}

bool wait(pid_t pid, int& status)
{
    for (;;) {
        int raw = 0;
        pid_t r = waitpid(pid, &raw, 0);
        if (r == pid) {
            if (WIFEXITED(raw))
                status = WEXITSTATUS(raw);
            else if (WIFSIGNALED(raw))
                status = 128 + WTERMSIG(raw);
            else
                status = -1;
            return true;
        }
        if (r == -1 && errno == EINTR) continue;
        return false;
    }
}

void reapLater(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            wait(pid, status);
        }).detach();
    } catch (...) {
        // No thread or memory to spare: the child is reaped when this process ends.
    }
}

Captured run(const std::string& path, const std::vector<std::string>& argv)
{
    Captured result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        result.startError = errno;
        return result;
    }
    pid_t pid = -1;
    result.startError = start(path, argv, nullptr, pid, fds[1]);
    close(fds[1]);
    if (result.startError == 0) {
        char buffer[4096];
        for (;;) {
            ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                result.output.append(buffer, size_t(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;
        }
        if (!wait(pid, result.status)) result.status = -1;
    }
    close(fds[0]);
    return result;
}

std::string findProgram(const std::string& name)
{
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    String path = getPath();
    std::string dirs(path.c_str(), path.len());
    size_t at = 0;
    while (at <= dirs.size()) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(at, end - at);
        at = end + 1;
        if (dir.empty() || dir[0] != '/') continue; // relative entries would depend on the working directory
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

} // namespace hv::os::spawn
