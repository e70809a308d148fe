#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "tests/didod_gui/PanelTestSupport.h"
#include "didod_gui/app/SessionReport.h"
#include "didod_gui/panels/Console.h"
#include "hv_core/log/Log.h"

namespace {

using guitest::GuiHarness;
using hv::didod_gui::Console;

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Replays and drops the start-up buffer, so that a console starts empty.
void flushStartup() { guitest::LogRecorder recorder; }

struct ConsoleView {
    GuiHarness gui;
    Console console {"console", "Console", nullptr};
    void draw()
    {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(500, 300));
        console.draw();
    }
    void frame()
    {
        gui.frame([&] { draw(); });
    }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) frame();
    }
    void click(ImVec2 at)
    {
        gui.click(at, [&] { draw(); });
    }
    std::vector<std::string> shown() const { return linesOf(console.shownText()); }
    ImGuiWindow* textArea() const { return guitest::childWindow("Console"); }
};

TEST(Console, LinesLoggedBeforeTheConsoleComeFirstInTheirOrder)
{
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "needs a process of its own: the start-up lines are replayed once per process";
    hv::logInfo("early one");
    hv::logWarning("early two");
    ConsoleView v;
    hv::logInfo("late");
    v.frame();
    const std::vector<std::string> lines = v.shown();
    std::vector<std::string> mine;
    for (const std::string& l : lines)
        if (l.find("early") != std::string::npos || l.find("late") != std::string::npos) mine.push_back(l);
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_NE(mine[0].find("early one"), std::string::npos);
    EXPECT_NE(mine[1].find("early two"), std::string::npos);
    EXPECT_NE(mine[2].find("late"), std::string::npos);
}

TEST(Console, EachLevelHasItsFormAndProgressLinesAreDropped)
{
    flushStartup();
    ConsoleView v;
    hv::logInfo("Engine starting");
    hv::logWarning("disk full");
    hv::logError("no device");
    hv::logCustom("plain custom line");
    hv::logMessage(hv::LogType::Progress, "%s", "50|rendering");
    v.frame();
    const std::vector<std::string> lines = v.shown();
    ASSERT_EQ(lines.size(), 4u) << v.console.shownText();
    const char* time = "\\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\\]";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(std::string("\\[INFO\\]") + time + " Engine starting")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(std::string("\\[WARN\\]") + time + " disk full")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(std::string("\\[ERROR\\]") + time + " no device")))
        << lines[2];
    EXPECT_EQ(lines[3], "plain custom line");
    EXPECT_EQ(v.console.lineCount(), 4u);
}

TEST(Console, TheFilterMatchesTagAndTextInAnyCaseButNeverTheTime)
{
    flushStartup();
    ConsoleView v;
    hv::logInfo("a Warning ahead");
    hv::logWarning("disk full");
    hv::logInfo("plain");
    hv::logCustom("WARN custom");
    v.frame();
    // Typed into the field, as a user does.
    v.click(guitest::headerFilterField("Console"));
    v.gui.text("warn");
    v.frame();
    EXPECT_STREQ(v.console.filter.c_str(), "warn");
    std::vector<std::string> lines = v.shown();
    ASSERT_EQ(lines.size(), 3u) << v.console.shownText();
    EXPECT_NE(lines[0].find("a Warning ahead"), std::string::npos);
    EXPECT_NE(lines[1].find("disk full"), std::string::npos);
    EXPECT_EQ(lines[2], "WARN custom");

    // Lines arriving under the filter stay hidden until it changes.
    hv::logWarning("late warning");
    v.frame();
    EXPECT_EQ(v.shown().size(), 3u);
    v.console.setFilter("war");
    EXPECT_EQ(v.shown().size(), 4u);

    // A filter that only a time would match: the one no-results line.
    const std::string first = linesOf(v.console.shownText())[0];
    const std::string clock = first.substr(first.find("][") + 2, 8);
    v.console.setFilter(hv::String(clock.c_str()));
    lines = v.shown();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "(no results matching '" + clock + "')");

    // An emptied filter shows every line again.
    v.console.setFilter("");
    EXPECT_EQ(v.shown().size(), 5u);
}

TEST(Console, CopyIsDisabledOnEmptyTextAndCopiesTheShownTextOtherwise)
{
    flushStartup();
    ConsoleView v;
    guitest::Clipboard clipboard;
    clipboard.install();
    v.frame();
    ASSERT_TRUE(v.console.shownText().empty());
    const ImVec2 copy = guitest::headerCellFromRight("Console", 2);
    v.click(copy);
    EXPECT_EQ(clipboard.writes, 0) << "disabled while the text is empty";

    hv::logInfo("something to copy");
    v.frame();
    v.click(copy);
    EXPECT_EQ(clipboard.writes, 1);
    EXPECT_EQ(clipboard.text, v.console.shownText());
    v.console.setFilter("copy");
    v.click(copy);
    EXPECT_EQ(clipboard.text, v.console.shownText()) << "the filtered text is what is shown";
}

TEST(Console, ClearKeepsAWholeReportThroughItsLastLineAndEmptiesTheFilter)
{
    flushStartup();
    ConsoleView v;
    hv::logInfo("before the report");
    const hv::String last = hv::didod_gui::logSessionReport("test GPU", nullptr, "/tmp/cfg", false);
    hv::logInfo("after one");
    hv::logWarning("after two");
    v.frame();
    const unsigned long withReport = v.console.lineCount();
    v.console.setFilter("after");
    ASSERT_EQ(v.shown().size(), 2u);

    v.click(guitest::headerCellFromRight("Console", 1));
    EXPECT_TRUE(v.console.filter.isEmpty());
    EXPECT_EQ(v.console.lineCount(), withReport - 2);
    const std::vector<std::string> lines = v.shown();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(last.c_str()));
    EXPECT_NE(lines.front().find("before the report"), std::string::npos);
    EXPECT_EQ(v.console.shownText().find("after"), std::string::npos);
}

TEST(Console, ClearWithoutAWholeReportKeepsEveryLine)
{
    flushStartup();
    ConsoleView v;
    hv::logInfo("one");
    hv::logCustom("two");
    v.frame();
    v.console.setFilter("one");
    v.console.clearConsole();
    v.frame();
    EXPECT_TRUE(v.console.filter.isEmpty());
    EXPECT_EQ(v.console.lineCount(), 2u);
    EXPECT_EQ(v.shown().size(), 2u);
}

TEST(Console, TheViewFollowsNewLinesAtTheEndButNotWhenScrolledUpUntilTheButton)
{
    flushStartup();
    ConsoleView v;
    for (int i = 0; i < 80; ++i) hv::logInfo("line %d", i);
    v.frames(3);
    ImGuiWindow* area = v.textArea();
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->ScrollMax.y, 0.0f);
    EXPECT_EQ(area->Scroll.y, area->ScrollMax.y) << "at the end";
    for (int i = 0; i < 20; ++i) hv::logInfo("more %d", i);
    v.frames(3);
    EXPECT_EQ(area->Scroll.y, area->ScrollMax.y) << "new lines keep the view at the end";

    // Scrolled up with the wheel: new lines do not move the view.
    v.gui.mouseMove(ImVec2(area->Pos.x + 50, area->Pos.y + 50));
    ImGui::GetIO().MouseWheel = 5.0f;
    v.frame();
    v.frames(2);
    const float up = area->Scroll.y;
    ASSERT_LT(up, area->ScrollMax.y);
    for (int i = 0; i < 20; ++i) hv::logInfo("later %d", i);
    v.frames(3);
    EXPECT_EQ(area->Scroll.y, up);

    v.click(guitest::headerCellFromRight("Console", 0));
    v.frames(2);
    EXPECT_EQ(area->Scroll.y, area->ScrollMax.y) << "the scroll button goes to the end";
}

} // namespace
