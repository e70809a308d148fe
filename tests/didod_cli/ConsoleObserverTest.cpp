// The console observer's line forms, its queue and its flush through the log.
#include "didod_cli/ConsoleObserver.h"
#include "tests/didod_core/LogCapture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace cli = hv::didod_cli;

namespace {

// The lines the observer prints when flushed, as the log's subscribers receive them.
std::vector<std::string> flushed(cli::Observer& observer)
{
    LogCapture log;
    observer.flush();
    return log.lines();
}

const std::string kRule(79, '=');
const std::string kTime = R"(\[\d\d:\d\d:\d\d\])";

} // namespace

TEST(ConsoleObserver, EachEventQueuesItsLineForm)
{
    struct Case {
        const char* what;
        std::function<void(cli::Observer&)> event;
        std::string pattern; // a regular expression over the whole line
    } cases[] = {
        {"engine starting", [](cli::Observer& o) { o.onEngineStarting(); },
            R"(\[INFO\])" + kTime + R"( Engine starting\.\.\.)"},
        {"status with printf codes", [](cli::Observer& o) { o.onStatus("pass%d", "at %s 100%"); },
            R"(\[INFO\])" + kTime + R"(\[pass%d\] at %s 100%)"},
        {"error", [](cli::Observer& o) { o.onError("beauty", "%d broken"); },
            R"(\[ERROR\])" + kTime + R"(\[beauty\] %d broken)"},
        {"progress without info", [](cli::Observer& o) { o.onProgress("beauty", hv::didod_sdk::Progress()); },
            R"(\[INFO\])" + kTime + " "},
        {"progress", [](cli::Observer& o) { o.onProgress("beauty", hv::didod_sdk::Progress("Ziziro", 0.5)); },
            R"(\[INFO\])" + kTime + R"( Ziziro.*)"},
        {"stopping without pass", [](cli::Observer& o) { o.onStopping(""); },
            R"(\[INFO\])" + kTime + R"(  stopping\.\.\.)"},
        {"stopping", [](cli::Observer& o) { o.onStopping("beauty"); },
            R"(\[INFO\])" + kTime + R"( beauty stopping\.\.\.)"},
        {"stopped without pass", [](cli::Observer& o) { o.onStopped(""); },
            R"(\[INFO\])" + kTime + R"( Engine stopped\.)"},
        {"stopped", [](cli::Observer& o) { o.onStopped("%s"); }, R"(\[INFO\])" + kTime + R"( %s stopped\.)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cli::Observer observer;
        c.event(observer);
        EXPECT_EQ(observer.queued(), 1u);
        std::vector<std::string> lines = flushed(observer);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.pattern))) << lines[0];
    }
}

TEST(ConsoleObserver, StartBannerIsOneLineWithoutTime)
{
    cli::Observer observer;
    observer.onRenderStart("beauty %d");
    std::vector<std::string> lines = flushed(observer);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "\n" + kRule + "\n Start rendering 'beauty %d'\n" + kRule + "\n");
}

TEST(ConsoleObserver, QueueGrowsByDoublingAndFlushFreesIt)
{
    cli::Observer observer;
    EXPECT_TRUE(flushed(observer).empty());
    EXPECT_EQ(observer.capacity(), 0u);
    for (int i = 0; i < 3; ++i) observer.onStatus("p", std::to_string(i).c_str());
    EXPECT_EQ(observer.capacity(), 4u);
    for (int i = 3; i < 5; ++i) observer.onStatus("p", std::to_string(i).c_str());
    EXPECT_EQ(observer.capacity(), 8u);
    EXPECT_EQ(flushed(observer).size(), 5u);
    EXPECT_EQ(observer.queued(), 0u);
    EXPECT_EQ(observer.capacity(), 0u);
    observer.onStatus("p", "again");
    EXPECT_EQ(observer.capacity(), 2u);
    // The engine's idle tick flushes too.
    LogCapture log;
    observer.onIdle();
    EXPECT_EQ(observer.queued(), 0u);
    EXPECT_TRUE(log.contains("[p] again"));
}

TEST(ConsoleObserver, LinesFromManyThreadsKeepEachThreadsOrder)
{
    cli::Observer observer;
    const int threads = 4, perThread = 200;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&observer, t] {
            for (int i = 0; i < perThread; ++i)
                observer.onStatus(std::to_string(t).c_str(), std::to_string(i).c_str());
        });
    for (std::thread& th : pool) th.join();
    std::vector<std::string> lines = flushed(observer);
    ASSERT_EQ(lines.size(), size_t(threads * perThread));
    std::vector<int> next(threads, 0);
    std::regex form(R"(\[INFO\])" + kTime + R"(\[(\d)\] (\d+))");
    for (const std::string& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, form)) << line;
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(i, next[t]++);
    }
}
