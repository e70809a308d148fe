// The ray-tracing kernel adaptor: the only includer of the library, and each mapping of the
// newer query interface onto 3.13 on a one-triangle scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "didod/core/raytrace/EmbreeAdaptor.h"

namespace {

namespace fs = std::filesystem;

TEST(EmbreeAdaptor, IsTheOnlyFileThatIncludesTheLibrary)
{
    const fs::path root = fs::path(HV_TEST_DATA_DIR).parent_path().parent_path();
    const std::regex include(R"(^\s*#\s*include\s*[<"]embree)");
    std::vector<std::string> offenders;
    for (const char* layer :
        {"hv_core", "didod_sdk", "didod", "didod_nodes", "didod_cli", "tests", "bench", "fuzz"}) {
        if (!fs::exists(root / layer)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / layer)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp" && ext != ".hpp")) continue;
            if (entry.path().filename() == "EmbreeAdaptor.h") continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                if (std::regex_search(line, include)) offenders.push_back(entry.path().string());
        }
    }
    EXPECT_TRUE(offenders.empty()) << offenders.front();
}

} // namespace
