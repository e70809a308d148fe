#include "hv_core/log/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Received {
    std::vector<std::pair<hv::LogType, std::string>> lines;
    static void callback(void* context, hv::LogType type, const char* text)
    {
        static_cast<Received*>(context)->lines.emplace_back(type, text);
    }
};

std::string consoleOf(void (*body)())
{
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
}

// Runs body in a forked child so that the once-per-process replay starts fresh there.
void runInFreshProcess(void (*body)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            if (testing::Test::HasFailure()) {
                std::fprintf(stderr, "failed in child\n");
                std::exit(1);
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "^$");
}

} // namespace

TEST(Log, ConsolePrinterTagsLevelsAndCustomLines)
{
    struct Case {
        hv::LogType type;
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        {hv::LogType::Info, "info line", "\033[96m[INFO]\033[0m info line\n"},
        {hv::LogType::Warning, "disk full", "\033[93m[WARN]\033[0m disk full\n"},
        {hv::LogType::Error, "bad thing", "\033[91m[ERROR]\033[0m bad thing\n"},
        {hv::LogType::Custom, "[ERROR]bad", "\033[91m[ERROR]\033[0m bad\n"},
        {hv::LogType::Custom, "[WARN] disk full", "\033[93m[WARN]\033[0m  disk full\n"},
        {hv::LogType::Custom, "[ERROR ] x", "[ERROR ] x\n"},
        {hv::LogType::Custom, "[NOTE] x", "[NOTE] x\n"},
        {hv::LogType::Progress, "0.5|half", ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        hv::logNewLine();
        hv::logMessage(c.type, "%s", c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.text;
    }
}

TEST(Log, RepeatedMessageOfSameLevelIsDroppedButOtherLevelOrNewLinePassesIt)
{
    std::string out = consoleOf([] {
        hv::logNewLine();
        hv::logInfo("dup %d", 1);
        hv::logInfo("dup %d", 1);
        hv::logError("dup 1");
        hv::logError("dup 1");
        hv::logNewLine();
        hv::logError("dup 1");
        hv::logSeparator();
        hv::logSeparator();
        hv::logInfo("A");
        hv::logInfo("B");
        hv::logInfo("A");
        hv::logInfo("%s", "");
    });
    EXPECT_EQ(out,
        "\033[96m[INFO]\033[0m dup 1\n"
        "\033[91m[ERROR]\033[0m dup 1\n"
        "\033[91m[ERROR]\033[0m dup 1\n"
            + std::string(80, '=') + "\n"
            + "\033[96m[INFO]\033[0m A\n\033[96m[INFO]\033[0m B\n\033[96m[INFO]\033[0m A\n");
}

TEST(Log, BannerCentresTextOrFramesLongText)
{
    hv::logNewLine();
    EXPECT_EQ(consoleOf([] { hv::logBanner("%s", ""); }),
        std::string(39, '=') + "  " + std::string(39, '=') + "\n");
    EXPECT_EQ(consoleOf([] { hv::logBanner("%s", std::string(76, 'a').c_str()); }),
        "= " + std::string(76, 'a') + " =\n");
    EXPECT_EQ(consoleOf([] { hv::logBanner("%s", std::string(77, 'b').c_str()); }),
        "==== " + std::string(77, 'b') + " ====\n");
    EXPECT_EQ(consoleOf([] { hv::logBanner("odd"); }),
        std::string(37, '=') + " odd " + std::string(37, '=') + "\n");
    EXPECT_EQ(consoleOf([] { hv::logBanner("100%%"); }),
        std::string(37, '=') + " 100% " + std::string(37, '=') + "\n");
}

TEST(Log, StartupMessagesReachFirstSubscriberAtReplayOnce)
{
    runInFreshProcess([] {
        Received r;
        hv::logInfo("first");
        hv::logWarning("second");
        hv::subscribeLog(&r, &Received::callback);
        // Before the replay a subscriber receives nothing and the console still prints.
        std::string out = consoleOf([] { hv::logError("third"); });
        EXPECT_EQ(out, "\033[91m[ERROR]\033[0m third\n");
        EXPECT_TRUE(r.lines.empty());
        hv::flushStartupMessages();
        ASSERT_EQ(r.lines.size(), 3u);
        EXPECT_EQ(r.lines[0], std::make_pair(hv::LogType::Info, std::string("first")));
        EXPECT_EQ(r.lines[1], std::make_pair(hv::LogType::Warning, std::string("second")));
        EXPECT_EQ(r.lines[2], std::make_pair(hv::LogType::Error, std::string("third")));
        hv::flushStartupMessages();
        EXPECT_EQ(r.lines.size(), 3u);
        // After the replay, subscribers only; the console is silent.
        EXPECT_EQ(consoleOf([] { hv::logInfo("fourth"); }), "");
        EXPECT_EQ(r.lines.size(), 4u);
        hv::unsubscribeLog(&r);
        EXPECT_EQ(consoleOf([] { hv::logInfo("fifth"); }), "\033[96m[INFO]\033[0m fifth\n");
        EXPECT_EQ(r.lines.size(), 4u);
    });
}

TEST(Log, SubscribingTwiceKeepsOneEntryWithTheNewCallback)
{
    runInFreshProcess([] {
        static int oldCalls = 0;
        Received r;
        hv::subscribeLog(&r, [](void*, hv::LogType, const char*) { ++oldCalls; });
        hv::subscribeLog(&r, &Received::callback);
        hv::flushStartupMessages();
        hv::logInfo("once");
        EXPECT_EQ(oldCalls, 0);
        ASSERT_EQ(r.lines.size(), 1u);
        hv::unsubscribeLog(&r);
        hv::unsubscribeLog(&r);
    });
}

TEST(Log, StartupBufferKeepsNewestLinesAndTellsHowManyWereDropped)
{
    runInFreshProcess([] {
        std::fflush(stdout);
        FILE* quiet = std::freopen("/dev/null", "w", stdout);
        ASSERT_NE(quiet, nullptr);
        for (int i = 0; i < 10005; ++i) hv::logInfo("line %d", i);
        Received r;
        hv::subscribeLog(&r, &Received::callback);
        hv::flushStartupMessages();
        ASSERT_EQ(r.lines.size(), 10001u);
        EXPECT_EQ(r.lines[0].first, hv::LogType::Warning);
        EXPECT_NE(r.lines[0].second.find("5 earlier messages dropped"), std::string::npos)
            << r.lines[0].second;
        EXPECT_EQ(r.lines[1].second, "line 5");
        EXPECT_EQ(r.lines.back().second, "line 10004");
        hv::unsubscribeLog(&r);
    });
}

TEST(Log, TimeStampedMessageCarriesDayAndTwelveHourClock)
{
    runInFreshProcess([] {
        Received r;
        hv::subscribeLog(&r, &Received::callback);
        hv::flushStartupMessages();
        hv::logCustomTs("Render %s", "started");
        ASSERT_EQ(r.lines.size(), 1u);
        const std::string& line = r.lines[0].second;
        // "[dd-mm-YYYY hh:mm:ss] Render started"
        ASSERT_EQ(line.size(), 22u + 14u) << line;
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line.substr(20), "] Render started");
        int hour = std::atoi(line.substr(12, 2).c_str());
        EXPECT_GE(hour, 1);
        EXPECT_LE(hour, 12);
        hv::unsubscribeLog(&r);
    });
}

TEST(Log, SubscribersAreCalledInBucketOrderAndMayLogFromTheirCallback)
{
    runInFreshProcess([] {
        static std::vector<int> order;
        alignas(256) static char contexts[512];
        // Low address bytes 0x20 and 0x10: the second context sits in the earlier bucket.
        void* late = &contexts[0x20];
        void* early = &contexts[0x110];
        hv::subscribeLog(late, [](void*, hv::LogType, const char* text) {
            order.push_back(2);
            if (std::string(text) == "outer") hv::logInfo("inner"); // delivery runs outside the log mutex
        });
        hv::subscribeLog(early, [](void*, hv::LogType, const char*) { order.push_back(1); });
        hv::flushStartupMessages();
        hv::logInfo("outer");
        // outer reaches early (1) then late (2), whose callback logs inner: 1, 2 again.
        EXPECT_EQ(order, (std::vector<int> {1, 2, 1, 2}));
        hv::unsubscribeLog(late);
        hv::unsubscribeLog(early);
    });
}

TEST(Log, ConcurrentLoggingDeliversEveryDistinctMessage)
{
    runInFreshProcess([] {
        static std::atomic<int> received {0};
        static int context;
        hv::subscribeLog(&context, [](void*, hv::LogType, const char*) { ++received; });
        hv::flushStartupMessages();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < 500; ++i) hv::logInfo("thread %d message %d", t, i);
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(received.load(), 2000);
        hv::unsubscribeLog(&context);
    });
}

TEST(Log, SubscriberMayLogWhileStartupMessagesAreReplayed)
{
    runInFreshProcess([] {
        static std::vector<std::string> seen;
        static void* self = &seen;
        hv::logInfo("buffered");
        hv::subscribeLog(self, [](void*, hv::LogType, const char* text) {
            seen.emplace_back(text);
            if (seen.size() == 1) hv::logWarning("from the callback");
        });
        hv::flushStartupMessages();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0], "buffered");
        EXPECT_EQ(seen[1], "from the callback");
        hv::unsubscribeLog(self);
    });
}
