#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_gui/GuiHarness.h"
#include "tests/didod_gui/GuiTestSupport.h"
#include "didod_gui/app/SessionReport.h"
#include "didod_gui/panels/Console.h"
#include "hv_core/log/Log.h"

namespace {

using guitest::GuiHarness;
using hv::didod_gui::Console;

constexpr int threadCount = 8;
constexpr int linesPerThread = 12500;

TEST(ConsoleThreads, EveryLineAfterTheLastClearAppearsOnceAndWhole)
{
    {
        guitest::LogRecorder flush;
    }
    GuiHarness gui;
    Console console("console", "Console", nullptr);
    const hv::String last = hv::didod_gui::logSessionReport("test GPU", nullptr, "/tmp/cfg", false);
    const unsigned long reportLines = console.lineCount();

    std::atomic<bool> go {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([t, &go] {
            while (!go.load()) std::this_thread::yield();
            for (int n = 0; n < linesPerThread; ++n) hv::logInfo("t%d n%05d end", t, n);
        });
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        console.draw();
    };
    go = true;
    for (int f = 0; f < 600; ++f) {
        gui.frame(draw);
        if (f % 60 == 30) console.clearConsole();
    }
    for (std::thread& t : threads) t.join();
    gui.frame(draw);

    // After the report, each thread's lines are one run of consecutive numbers ending at the last.
    std::istringstream in(console.shownText());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), reportLines);
    EXPECT_EQ(lines[reportLines - 1], std::string(last.c_str()));
    std::vector<int> next(threadCount, -1);
    for (size_t i = reportLines; i < lines.size(); ++i) {
        int t = -1;
        int n = -1;
        char tail[8] = {};
        const size_t text = lines[i].find("] ");
        ASSERT_NE(text, std::string::npos) << lines[i];
        ASSERT_EQ(std::sscanf(lines[i].c_str() + text + 2, "t%d n%d %7s", &t, &n, tail), 3) << lines[i];
        ASSERT_STREQ(tail, "end") << lines[i];
        ASSERT_TRUE(t >= 0 && t < threadCount) << lines[i];
        if (next[t] >= 0) {
            ASSERT_EQ(n, next[t]) << "thread " << t << ": a line lost or repeated";
        }
        next[t] = n + 1;
    }
    for (int t = 0; t < threadCount; ++t) {
        if (next[t] >= 0) {
            EXPECT_EQ(next[t], linesPerThread) << "thread " << t;
        }
    }
    EXPECT_EQ(console.lineCount(), lines.size());
}

} // namespace
