// A merge refuses a render image given twice, by whatever name: its samples would count twice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "didod_cli/CliModes.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_core/LogCapture.h"

namespace {

namespace fs = std::filesystem;

} // namespace

TEST(CliMergeSameFile, AnInputGivenTwiceByAnyNameIsRefused)
{
    didod_cli_test::TempDir temp;
    const std::string dir = fs::canonical(temp.path()).string();
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    writeRenderImage(dir + "/a.qsi", 10.0f, 1);
    writeRenderImage(dir + "/b.qsi", 20.0f, 2);
    fs::create_directory(dir + "/sub");
    fs::create_hard_link(dir + "/a.qsi", dir + "/hard.qsi");
    fs::create_symlink(dir + "/a.qsi", dir + "/soft.qsi");
    struct Case {
        const char* name;
        std::vector<std::string> inputs;
        std::string second; // the second name of a.qsi, as the error gives it
    } cases[] = {
        {"the same name", {"a.qsi", "b", "a.qsi"}, "a.qsi"},
        {"with and without the extension", {"a", "a.qsi"}, "a.qsi"},
        {"through another path", {"a", "sub/../a.qsi"}, "sub/../a.qsi"},
        {"a hard link", {"a", "hard"}, "hard.qsi"},
        {"a symbolic link", {"a", "soft.qsi"}, "soft.qsi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments {"-m", "-o:out"};
        arguments.insert(arguments.end(), c.inputs.begin(), c.inputs.end());
        LogCapture log;
        EXPECT_EQ(hv::didod_cli::mergeQsiFiles(commandLine(arguments)), 1);
        EXPECT_TRUE(log.contains(
            "Cannot merge a QSI file with itself: a.qsi and " + c.second + " are the same file."))
            << c.second;
        EXPECT_FALSE(fs::exists(dir + "/out.qsi"));
    }
    // The program's exit code.
    const didod_cli_test::DidodRun run = didod_cli_test::runDidod({"-m", "-o:out", "a.qsi", "a.qsi"});
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_NE(
        run.both.find("[ERROR] Cannot merge a QSI file with itself: a.qsi and a.qsi are the same file."),
        std::string::npos)
        << run.both;
    EXPECT_FALSE(fs::exists(dir + "/out.qsi"));
    fs::current_path(old);
}
