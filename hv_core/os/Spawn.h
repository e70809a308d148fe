#pragma once
// Starting programs with an argument vector (never through a shell), waiting for them and
// capturing their output; shared by the child-process wrappers, the desktop opener and the
// dialog layer.
#include <string>
#include <sys/types.h>
#include <vector>

namespace hv::os::spawn {

// Starts path (used unchanged, no search) with argv (argv[0] included) and the environment
// given as "NAME=value" entries, or the current environment when env is null; stdoutFd and
// stderrFd, when not -1, become the child's standard output and error. Returns 0 and the
// child's id, or the error number of the failed start.
int start(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>* env,
    pid_t& pid, int stdoutFd = -1, int stderrFd = -1);

// Waits for the child; true with its exit status (128 + signal number when it was killed),
// false with errno set when the wait itself failed (ECHILD when someone else reaped it).
bool wait(pid_t pid, int& status);

// Reaps the child in the background once it ends, so that it never stays a zombie.
void reapLater(pid_t pid);

struct Captured {
    int startError = 0; // error number of a failed start, 0 when it started
    int status = -1;    // exit status when it ran
    std::string output; // everything it wrote to standard output
};
// Runs the program to its end with standard output captured.
Captured run(const std::string& path, const std::vector<std::string>& argv);

// The full path of an executable found in the directories of "PATH", or "" when none.
std::string findProgram(const std::string& name);

} // namespace hv::os::spawn
