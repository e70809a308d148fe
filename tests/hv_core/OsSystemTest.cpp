#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sched.h>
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

TEST(OsSystem, ProcessorCountIsTheAllowedSetAndNeverZero)
{
    cpu_set_t set;
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(hv::os::numLogicalProcessors(-1), CPU_COUNT(&set));
    EXPECT_GE(hv::os::numLogicalProcessors(-1), 1);
    // A process restricted to fewer processors than the machine has counts only those: the
    // machine's count (online processors, hardware concurrency) would give too many threads.
    int first = -1, second = -1;
    for (int c = 0; c < CPU_SETSIZE && second < 0; ++c)
        if (CPU_ISSET(c, &set)) (first < 0 ? first : second) = c;
    EXPECT_EXIT(
        {
            cpu_set_t two;
            CPU_ZERO(&two);
            CPU_SET(first, &two);
            if (second >= 0) CPU_SET(second, &two);
            if (sched_setaffinity(0, sizeof two, &two) != 0) std::exit(2);
            std::exit(hv::os::numLogicalProcessors(-1) == (second >= 0 ? 2 : 1) ? 0 : 1);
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
