// The memory the model read's child process may take: half the machine's physical memory, which
// the environment can lower but never raise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "didod_sdk/import/model/ModelRead.h"

namespace {

constexpr const char* kVariable = "DIDOD_IMPORT_MEMORY_MB";

TEST(ModelReadLimit, TheEnvironmentOnlyLowersTheLimit)
{
    const uint64_t half = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)) / 2;
    ASSERT_GT(half, uint64_t(1) << 30);
    const uint64_t halfMb = half >> 20;
    const char* saved = std::getenv(kVariable);
    const std::string before = saved ? saved : "";
    const struct {
        const char* value; // null: unset
        uint64_t limit;
    } cases[] = {
        {nullptr, half},
        {"256", uint64_t(256) << 20},
        {"1", uint64_t(1) << 20},
        {"", half},
        {"0", half},
        {"-5", half},
        {"12abc", half},
        {" 256", half},
        {"0x100", half},
        {"99999999999999999999999", half},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv(kVariable, c.value, 1);
        else
            unsetenv(kVariable);
        EXPECT_EQ(hv::didod_sdk::modelReadMemoryLimit(), c.limit);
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
