#include "hv_core/log/Log.h"
#include "hv_core/log/LogProgress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class LogProgressTest : public testing::Test {
protected:
    void SetUp() override
    {
        hv::subscribeLog(this, &LogProgressTest::receive);
        hv::flushStartupMessages();
        hv::logNewLine();
        lines.clear();
    }
    void TearDown() override { hv::unsubscribeLog(this); }

    static void receive(void* context, hv::LogType type, const char* text)
    {
        if (type == hv::LogType::Progress) static_cast<LogProgressTest*>(context)->lines.emplace_back(text);
    }

    std::vector<std::string> lines;
};

} // namespace

TEST_F(LogProgressTest, LinesEncodeBeginValueAndEnd)
{
    hv::logProgressBegin("Loading");
    hv::logProgress(0.25, "Load %s", "mesh");
    hv::logProgressEnd();
    ASSERT_EQ(lines, (std::vector<std::string> {"0|Loading", "0.25|Load mesh", "1|"}));
    EXPECT_EQ(hv::logProgressValue(hv::String("0.25|Loading")), 0.25);
    EXPECT_EQ(hv::logProgressText(hv::String("0.25|Loading")), "Loading");
}

TEST_F(LogProgressTest, DecodersHandleEdgeLines)
{
    EXPECT_EQ(hv::logProgressValue(hv::String("1|")), 1.0);
    EXPECT_EQ(hv::logProgressText(hv::String("1|")), "");
    EXPECT_EQ(hv::logProgressValue(hv::String("no bar")), -1.0);
    EXPECT_EQ(hv::logProgressText(hv::String("no bar")), "");
    EXPECT_EQ(hv::logProgressValue(hv::String("|x")), -1.0);
    EXPECT_EQ(hv::logProgressValue(hv::String("abc|x")), -1.0);
    hv::logProgress(0, "t");
    hv::logProgress(1, "t");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(hv::logIsProgressBegin(hv::String(lines[0].c_str())));
    EXPECT_TRUE(hv::logIsProgressEnd(hv::String(lines[1].c_str())));
    EXPECT_FALSE(hv::logIsProgressEnd(hv::String("1")));
}

TEST_F(LogProgressTest, StepSizeCutsCountByPowersOfTen)
{
    const std::pair<unsigned long, unsigned long> cases[] = {
        {0, 0},
        {50, 50},
        {100, 100},
        {101, 10},
        {1009, 100},
        {1010, 10},
        {5000, 50},
        {10099, 100},
        {10100, 10},
    };
    for (const auto& [count, size] : cases) EXPECT_EQ(hv::LogProgress("t", count).stepSize(), size) << count;
}

TEST_F(LogProgressTest, CountedLoopLogsTenthsThenOneEnd)
{
    {
        hv::LogProgress progress("Work 100%", 1000, 0, true);
        hv::LogProgress copy = progress;
        for (int i = 0; i < 1000; ++i) copy.step(-1);
        progress.end();
        progress.end();
    }
    std::vector<std::string> expected;
    for (const char* v : {"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"})
        expected.push_back(std::string(v) + "|Work 100%");
    expected.push_back("1|");
    EXPECT_EQ(lines, expected);
}

TEST_F(LogProgressTest, SmallCountsBelowMinimumLogNothing)
{
    {
        hv::LogProgress progress("quiet", 5, 10, false);
        progress.start();
        for (int i = 0; i < 5; ++i) progress.step();
        progress.end();
    }
    EXPECT_TRUE(lines.empty());
}

TEST_F(LogProgressTest, ExplicitIndicesNeverGoBackAndStartLogsOnce)
{
    hv::LogProgress progress("p", 20, 0, false);
    progress.start();
    progress.start();
    progress.step(9);  // nothing: 9 is not a multiple of 20
    progress.step(7);  // ignored: behind the current index
    progress.step(9);  // ignored: current is 10 by now
    progress.step(-1); // index 10
    progress.step(20); // value 1
    EXPECT_EQ(lines, (std::vector<std::string> {"0|p", "1|p"}));
}

TEST_F(LogProgressTest, TwoReportersEndingTogetherLogOneEnd)
{
    {
        hv::LogProgress a("a", 10), b("b", 10);
        a.end();
        b.end();
    }
    EXPECT_EQ(lines, (std::vector<std::string> {"1|"}));
}
