#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/didod_gui/GuiTestSupport.h"
#include "didod/core/control/Engine.h"
#include "didod_gui/app/SessionReport.h"
#include "didod_sdk/vulkan/VulkanLoader.h"
#include "hv_core/os/System.h"
#include "hv_core/text/StringVector.h"

namespace {

using namespace hv::didod_gui;

hv::Args argsOf(std::initializer_list<const char*> words)
{
    hv::StringVector list;
    for (const char* w : words) list.push_back(hv::String(w));
    return hv::Args(list);
}

TEST(SessionReport, WritesItsLinesInOrderWithEveryValueInColumnTwelve)
{
    const hv::Args args = argsOf({"didod", "--didod-em", "my scene.qsa", "two  blanks"});
    std::vector<std::string> lines;
    hv::String last;
    {
        guitest::LogRecorder log;
        last = logSessionReport(
            hv::String("Test GPU 8GB"), &args, hv::String("/home/user/.config/didod"), true);
        lines = log.lines();
    }
    ASSERT_EQ(lines.size(), 11u);
    const std::string version = hv::didod_sdk::Engine::version().toString(true).c_str();
    const std::string title = "DIDOD " + version + " ["
        + hv::String::formatTime(hv::didod_sdk::Engine::buildDate()).c_str() + "]";
    const size_t n = (78 - title.size()) / 2;
    EXPECT_EQ(lines[0], std::string(n, '=') + " " + title + " " + std::string(n, '='));
    const struct {
        const char* label;
        std::string value; // empty: any one-line value
    } expected[] = {
        {" Machine:  ", hv::os::machineName().c_str()},
        {" Locale:   ", hv::os::currentLocale().c_str()},
        {" Session:  ", ""},
        {" Config:   ", "/home/user/.config/didod"},
        {" OS Info:  ", ""},
        {" CPU Info: ", ""},
        {" GPU Info: ", "Test GPU 8GB"},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const std::string& line = lines[1 + i];
        SCOPED_TRACE(line);
        ASSERT_GE(line.size(), 11u);
        EXPECT_EQ(line.substr(0, 11), expected[i].label);
        if (!expected[i].value.empty())
            EXPECT_EQ(line.substr(11), expected[i].value);
        else
            EXPECT_NE(line[11], ' ') << "a value in column 12";
    }
    EXPECT_EQ(lines[2 + 1].size(), 11u + 19u) << "dd-mm-YYYY hh:mm:ss";
    EXPECT_NE(lines[8].find(" COMMAND-LINE "), std::string::npos);
    EXPECT_EQ(lines[8].front(), '=');
    EXPECT_EQ(lines[9], " didod --didod-em my scene.qsa two  blanks") << "as given, unquoted";
    EXPECT_EQ(lines[10], std::string(80, '='));
    EXPECT_STREQ(last.c_str(), lines[10].c_str()) << "the mark of the report's end";
}

TEST(SessionReport, WithoutTheSeparatorTheCommandLineIsTheLastLineAndAnEmptyValueLeavesTheLabel)
{
    std::vector<std::string> lines;
    hv::String last;
    {
        guitest::LogRecorder log;
        last = logSessionReport(hv::String(), nullptr, hv::String(), false);
        lines = log.lines();
    }
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[4], " Config:   ");
    EXPECT_EQ(lines[7], " GPU Info: ");
    EXPECT_STREQ(last.c_str(), lines.back().c_str());
}

TEST(SessionReport, TheGpuTextNamesTheLoaderErrorsOrTheMissingDevice)
{
    hv::didod_sdk::impl::VulkanLoader missing(
        hv::String("libnot-a-vulkan-loader.so"), hv::String("libnot-a-vulkan-loader.so.1"), false);
    const hv::String noLoader = sessionGpuText(missing);
    EXPECT_NE(noLoader.find(hv::String("Failed to load")), -1) << noLoader.c_str();
    EXPECT_STREQ(noLoader.c_str(), missing.errors().join(" ").c_str());

    // The tests see lavapipe alone, a CPU device.
    const char* drivers = std::getenv("VK_DRIVER_FILES");
    if (!drivers || std::string(drivers).find("lvp_icd") == std::string::npos)
        GTEST_SKIP() << "run through ctest, which shows lavapipe alone";
        // The Vulkan driver that the query loads and unloads keeps allocations of its own, which the
        // leak checker would report against an unknown module.
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    const hv::String gpu = sessionGpuText();
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    EXPECT_STREQ(gpu.c_str(), "No suitable GPU found.");
}

// In a fresh process: a line logged before any subscriber, then the report; exits 0 when the
// line comes before the report's title.
[[noreturn]] void reportAfterAnEarlyLine()
{
    hv::logInfo("an early line");
    std::vector<std::string> lines;
    hv::subscribeLog(&lines, [](void* self, hv::LogType, const char* text) {
        static_cast<std::vector<std::string>*>(self)->push_back(text);
    });
    logSessionReport(hv::String("gpu"), nullptr, hv::String(), true);
    hv::unsubscribeLog(&lines);
    long early = -1, banner = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (early < 0 && lines[i].find("an early line") != std::string::npos) early = long(i);
        if (banner < 0 && lines[i].find("DIDOD ") != std::string::npos) banner = long(i);
    }
    std::exit(early >= 0 && banner > early ? 0 : 1);
}

TEST(SessionReport, LinesLoggedBeforeTheFirstSubscriberComeFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(reportAfterAnEarlyLine(), testing::ExitedWithCode(0), "");
}

} // namespace
