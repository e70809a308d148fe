#pragma once
// Shared pieces of the GUI tests: a log recorder and scene helpers.
#include <unistd.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/text/String.h"
#include "tests/LogCapture.h"

namespace guitest {

// Records the log lines delivered while it lives.
using LogRecorder = hvtest::LogCapture;

inline hv::didod_sdk::Node makeNode(hv::didod_sdk::Scene scene, const char* type, const char* name)
{
    return scene.createNode(hv::String(type), hv::String(name), hv::String());
}

// A user directory of this process below the temporary directory, set as DIDOD_USER_DIR (its
// "config" folder is the windows' configuration directory). The folder and what it holds are
// removed when the process that made it ends (not when a child of it does).
inline std::filesystem::path processUserDir(const std::string& tag)
{
    static struct Made {
        std::vector<std::pair<std::filesystem::path, pid_t>> dirs;
        ~Made()
        {
            for (const auto& [dir, pid] : dirs) {
                std::error_code ignored;
                if (pid == ::getpid()) std::filesystem::remove_all(dir, ignored);
            }
        }
    } made;
    const auto dir = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    made.dirs.emplace_back(dir, ::getpid());
    hv::os::setEnv("DIDOD_USER_DIR", hv::String(dir.c_str()), true);
    return dir;
}

} // namespace guitest
