// The memory the model read's child process may take: half the machine's physical memory, which
// the environment can lower but never raise; a value it ignores is named in one warning.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "didod_sdk/import/model/ModelRead.h"
#include "tests/didod_sdk/DefsTestSupport.h"

namespace {

constexpr const char* kVariable = "DIDOD_IMPORT_MEMORY_MB";

TEST(ModelReadLimit, TheEnvironmentOnlyLowersTheLimit)
{
    const uint64_t half = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)) / 2;
    ASSERT_GT(half, uint64_t(1) << 30);
    const uint64_t halfMb = half >> 20;
    const char* saved = std::getenv(kVariable);
    const std::string before = saved ? saved : "";
    char halfText[32];
    std::snprintf(halfText, sizeof halfText, "%.1f GB", double(half) / double(1u << 30));
    const std::string notWhole = "is ignored: it is not a positive whole number of megabytes";
    const std::string tooHigh = "is ignored: it is not below half the machine's memory";
    const struct {
        const char* value; // null: unset
        uint64_t limit;
        std::string warning; // empty: none
    } cases[] = {
        {nullptr, half, ""},
        {"256", uint64_t(256) << 20, ""},
        {"1", uint64_t(1) << 20, ""},
        {"", half, ""},
        {"0", half, notWhole},
        {"-1", half, notWhole},
        {"abc", half, notWhole},
        {"12abc", half, notWhole},
        {"1e3", half, notWhole},
        {" 256", half, notWhole},
        {"0x100", half, notWhole},
        {"99999999999999999999999", half, notWhole},
        {"99999999999", half, tooHigh},
        {"256", uint64_t(256) << 20, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv(kVariable, c.value, 1);
        else
            unsetenv(kVariable);
        defstest::LogLines log;
        // Asked twice for the same value, as two imports do: one warning.
        EXPECT_EQ(hv::didod_sdk::modelReadMemoryLimit(), c.limit);
        EXPECT_EQ(hv::didod_sdk::modelReadMemoryLimit(), c.limit);
        const std::vector<std::string> lines = log.lines();
        const auto named = std::count_if(lines.begin(), lines.end(),
            [](const std::string& l) { return l.find(kVariable) != std::string::npos; });
        if (c.warning.empty()) {
            EXPECT_EQ(named, 0);
        } else {
            EXPECT_EQ(named, 1);
            EXPECT_TRUE(log.contains(std::string(kVariable) + "='" + c.value + "' " + c.warning
                + "; the model read may use " + std::string(halfText) + "."));
        }
    }
    // A number of megabytes at or above half the memory leaves it.
    for (const uint64_t mb : {halfMb + 1, halfMb * 4}) {
        SCOPED_TRACE(mb);
        setenv(kVariable, std::to_string(mb).c_str(), 1);
        EXPECT_EQ(hv::didod_sdk::modelReadMemoryLimit(), half);
    }
    if (saved)
        setenv(kVariable, before.c_str(), 1);
    else
        unsetenv(kVariable);
}

} // namespace

namespace {

int failingPoll(pollfd*, nfds_t, int)
{
    errno = EINVAL;
    return -1;
}

} // namespace

// A wait for the trial read's answer that fails with anything but an interruption ends the child
// (it would go on unwatched) and refuses the read, naming the system's error.
TEST(ModelReadLimit, AFailedWaitEndsTheTrialChild)
{
    char dir[] = "/tmp/model_wait_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tri.obj";
    if (FILE* f = std::fopen(path.c_str(), "w")) {
        std::fputs("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", f);
        std::fclose(f);
    }
    hv::didod_sdk::setModelReadPollForTesting(&failingPoll);
    hv::String reason;
    const bool returned = hv::didod_sdk::modelReadReturns(hv::String(path.c_str()), 0, reason);
    hv::didod_sdk::setModelReadPollForTesting(nullptr);
    EXPECT_FALSE(returned);
    EXPECT_EQ(std::string(reason.buf()), "the wait for it failed (Invalid argument)");
    std::remove(path.c_str());
    rmdir(dir);
}
