#include "hv_core/log/Log.h"
#include "hv_core/os/Memory.h"
#include "hv_core/os/System.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sched.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <thread>

TEST(OsSystem, FixedAnswersOfThisPlatform)
{
    EXPECT_EQ(hv::os::numProcessorGroups(), 1);
    EXPECT_FALSE(hv::os::runningOnRosetta());
    EXPECT_TRUE(hv::os::shouldSetThreadAffinity(0));
    EXPECT_TRUE(hv::os::shouldSetThreadAffinity(1000));
    EXPECT_EQ(hv::os::currentLocale(), "en");
    EXPECT_FALSE(hv::os::machineName().isEmpty());
    hv::os::enableHighPriority();
    EXPECT_TRUE(hv::os::useHighPriority());
    hv::os::disableHighPriority();
    EXPECT_FALSE(hv::os::useHighPriority());
}

// Run in a process started on a restricted set (below): exits with 0 when the count is that set's.
// One allocation arena a GB of an address-space limit, at least one, and for limits past INT_MAX GB
// as many as an int holds (never a count wrapped to a few, or to none).
TEST(OsSystem, AnAddressSpaceLimitLeavesAnArenaAGigabyte)
{
    constexpr uint64_t GB = uint64_t(1) << 30;
    const struct {
        uint64_t limit;
        int arenas;
    } cases[] = {{0, 1}, {GB / 2, 1}, {GB, 1}, {8 * GB + GB / 2, 8}, {uint64_t(INT_MAX) * GB, INT_MAX},
        {(uint64_t(1) << 32) * GB + GB, INT_MAX}, {(uint64_t(1) << 31) * GB, INT_MAX},
        {UINT64_MAX - 1, INT_MAX}};
    for (const auto& c : cases) EXPECT_EQ(hv::os::arenasForAddressSpace(c.limit), c.arenas) << c.limit;
}

TEST(OsSystem, ProcessorCountOfARestrictedStart)
{
    const char* expected = std::getenv("HV_EXPECT_PROCESSORS");
    if (!expected) return; // only in the process ProcessorCountIsTheStartSetAndNeverZero starts
    std::exit(hv::os::numLogicalProcessors(-1) == std::atoi(expected) ? 0 : 1);
}

// This test executable again, on the calling thread's processors, running only the test above.
[[noreturn]] void runRestrictedStartCheck()
{
    char exe[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=OsSystem.ProcessorCountOfARestrictedStart";
    char* argv[] = {exe, filter, nullptr};
    ::execv(exe, argv);
    std::exit(3);
}

TEST(OsSystem, ProcessorCountIsTheStartSetAndNeverZero)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int all = CPU_COUNT(&set);
    EXPECT_EQ(hv::os::numLogicalProcessors(-1), all);
    EXPECT_GE(hv::os::numLogicalProcessors(-1), 1);
    int first = -1, second = -1;
    for (int c = 0; c < CPU_SETSIZE && second < 0; ++c)
        if (CPU_ISSET(c, &set)) (first < 0 ? first : second) = c;
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(first, &two);
    if (second >= 0) CPU_SET(second, &two);
    // A thread pinned later (a library pins the thread its builds run on) does not shrink the count:
    // it would give every pool made afterwards one worker.
    EXPECT_EXIT(
        {
            if (sched_setaffinity(0, sizeof two, &two) != 0) std::exit(2);
            std::exit(hv::os::numLogicalProcessors(-1) == all ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // A process started on fewer processors than the machine has counts only those.
    EXPECT_EXIT(
        {
            if (sched_setaffinity(0, sizeof two, &two) != 0) std::exit(2);
            ::setenv("HV_EXPECT_PROCESSORS", second >= 0 ? "2" : "1", 1);
            runRestrictedStartCheck();
        },
        testing::ExitedWithCode(0), "");
}

TEST(OsSystem, LocalizedItemFallsBackToCurrentLanguageThenEnglish)
{
    hv::ds::HashMap<hv::String, hv::String> texts {{"de", "Hallo"}, {"en", "Hello"}};
    EXPECT_EQ(hv::os::localizedItem(texts, "de"), "Hallo");
    EXPECT_EQ(hv::os::localizedItem(texts, "it"), "Hello");
    hv::ds::HashMap<hv::String, hv::String> german {{"de", "Hallo"}};
    EXPECT_EQ(hv::os::localizedItem(german, "it"), "");
    hv::ds::HashMap<hv::String, hv::String> blank {{"", "empty key"}};
    EXPECT_EQ(hv::os::localizedItem(blank, ""), "empty key");
}

TEST(OsSystem, PinningOutsideTheAllowedSetFailsWithDeveloperWarning)
{
    EXPECT_EXIT(
        {
            ::setenv("DIDOD_LOG_DEV", "1", 1);
            static std::atomic<bool> pinned {false};
            std::thread worker([] {
                while (!pinned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
            testing::internal::CaptureStdout();
            hv::os::setThreadAffinity(worker, 1024);
            hv::os::setThreadAffinity(worker, 0);
            std::string out = testing::internal::GetCapturedStdout();
            pinned = true;
            worker.join();
            bool ok = out.find("pthread_setaffinity_np failed: ") != std::string::npos
                && out.find("pthread_setaffinity_np succeeded for thread 0") != std::string::npos;
            std::fprintf(stderr, "%s", ok ? "" : out.c_str());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
