#pragma once
// The runs of the built program with a stop placed by the stop hook (stophook/StopPoint.h) and what
// they leave in a folder.
#include <filesystem>
#include <map>
#include <string>

#include "tests/didod_cli/DidodProcess.h"

namespace didod_cli_test {

// The environment that loads the stop hook from its nodes folder with the stop "DIDOD_TEST_STOP_AT"
// names (and the second one "DIDOD_TEST_SECOND_STOP_AT" names, when given).
inline DidodEnv stopHookEnv(const std::string& stopAt, const std::string& secondAt = std::string())
{
    DidodEnv env;
    env.unset = {"DIDOD_NODES_DIR"};
    env.extra = {std::string("DIDOD_NODES_DIR=") + HV_TEST_STOP_HOOK_DIR, "DIDOD_TEST_STOP_AT=" + stopAt};
    if (!secondAt.empty()) env.extra.push_back("DIDOD_TEST_SECOND_STOP_AT=" + secondAt);
    return env;
}

// Every file of the folder with its bytes.
inline std::map<std::string, std::string> folderFiles(const std::string& dir)
{
    std::map<std::string, std::string> all;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        all[entry.path().filename().string()] = fileBytes(entry.path().string());
    return all;
}

} // namespace didod_cli_test
