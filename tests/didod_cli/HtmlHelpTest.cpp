// Node help pages from the command line: built-in definitions or a library file, the output's
// choice and the replacement of an existing page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "didod_cli/CliMain.h"
#include "didod_cli/CliModes.h"
#include "hv_core/cli/Args.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_cli/CliTestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class CliHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::canonical(temp.path()).string();
        std::ofstream(dir + "/lib.QND") << R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
            "tOwnKind": {"inputs": {"size": {"type": "real", "value": 1}}}})";
    }
    int help(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all {"-hg"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return hv::didod_cli::generateHtmlHelp(commandLine(all));
    }

    didod_cli_test::TempDir temp;
    std::string dir;
};

TEST_F(CliHelp, PagesOfTheBuiltInDefinitionsOrOfALibrary)
{
    const std::string builtIn = dir + "/built-in.html";
    ASSERT_EQ(help({"-o:" + builtIn}), 0);
    const std::string page = readFile(builtIn);
    EXPECT_NE(page.find("id=xform>"), std::string::npos);
    ASSERT_EQ(help({"-i:" + dir + "/missing.qnd", "-o:" + dir + "/second.html"}), 0);
    EXPECT_EQ(readFile(dir + "/second.html"), page) << "a missing input gives the built-in definitions";

    ASSERT_EQ(help({"-i:" + dir + "/lib.QND"}), 0) << "the extension is matched without regard to case";
    const std::string own = readFile(dir + "/lib.html");
    EXPECT_NE(own.find("id=tOwnKind>"), std::string::npos);
}

TEST_F(CliHelp, AnExistingPageIsAnnouncedAndReplacedWhole)
{
    const std::string target = dir + "/page.html";
    std::ofstream(target) << "old page";
    StreamCapture out(stdout);
    ASSERT_EQ(help({"-i:" + dir + "/lib.QND", "-o:" + target}), 0);
    EXPECT_EQ(out.text(), "Overwriting existing file: " + target + "\n");
    EXPECT_NE(readFile(target).find("id=tOwnKind>"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> {"lib.QND", "page.html"})) << "no temporary is left";
}

} // namespace
