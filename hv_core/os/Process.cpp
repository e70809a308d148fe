#include "hv_core/os/Process.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Error.h"
#include "hv_core/os/Spawn.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace hv::os {

namespace {

const char* const kPassedVariables[]
    = {"COMMAND_MODE=", "HOME=", "LOGNAME=", "PATH=", "PWD=", "SHELL=", "SSH_AUTH_SOCK=", "TMPDIR=", "USER="};

std::vector<std::string> childEnvironment()
{
    std::vector<std::string> out;
    for (const String& entry : env()) {
        String test = entry.trim(true, true).toUpper(true);
        for (const char* prefix : kPassedVariables) {
            if (std::strncmp(test.c_str(), prefix, std::strlen(prefix)) == 0) {
                out.emplace_back(entry.c_str(), entry.len());
                break;
            }
        }
    }
    return out;
}

} // namespace

int64_t execV(const String& path, const StringVector& arguments, bool wait, const StringVector&)
{
    std::vector<std::string> argv {std::string(path.c_str(), path.len())};
    for (const String& a : arguments)
        if (!a.isEmpty()) argv.emplace_back(a.c_str(), a.len());
    std::vector<std::string> environment = childEnvironment();

    clearCurrentError();
    pid_t pid = -1;
    int rc = spawn::start(argv[0], argv, &environment, pid);
    if (rc != 0) errno = rc;
    captureCurrentError("execV");
    if (rc != 0) {
        char buffer[256];
        logError("Failed to start process: %s (%s)", strerror_r(rc, buffer, sizeof buffer),
            currentErrorMessage().c_str());
        return rc;
    }
    if (!wait) {
        spawn::reapLater(pid);
        return 0;
    }
    clearCurrentError();
    int status = 0;
    bool waited = spawn::wait(pid, status);
    captureCurrentError("execV");
    if (waited) return status;
    if (errno == ECHILD) return 0;
    logError("waitpid error for process %d: %s", int(pid), currentErrorMessage().c_str());
    return -1;
}

bool openPath(const String& pathOrUrl, String& error)
{
    if (pathOrUrl.isEmpty()) {
        error = "Nothing to open.";
        return false;
    }
    std::string opener = spawn::findProgram("xdg-open");
    std::vector<std::string> argv;
    if (!opener.empty()) {
        argv = {opener};
    } else if (opener = spawn::findProgram("gio"); !opener.empty()) {
        argv = {opener, "open"};
    } else {
        error = "No desktop opener (xdg-open or gio) is installed.";
        return false;
    }
    std::string target(pathOrUrl.c_str(), pathOrUrl.len());
    // A leading dash would be read as an option of the opener.
    if (target[0] == '-') target = "./" + target;
    argv.push_back(target);
    pid_t pid = -1;
    int rc = spawn::start(argv[0], argv, nullptr, pid);
    if (rc != 0) {
        char buffer[256];
        error = String::format(
            "Failed to start '%s': %s", argv[0].c_str(), strerror_r(rc, buffer, sizeof buffer));
        return false;
    }
    spawn::reapLater(pid);
    return true;
}

} // namespace hv::os
