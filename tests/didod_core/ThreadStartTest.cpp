// Thread starts that the system may refuse and the program's text for what escapes a thread's body.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "didod/core/pool/ThreadStart.h"

namespace {

using namespace hv::didod;

template <class E>
std::string textOf(const E& e, size_t n = 512)
{
    char out[512];
    exceptionText(std::make_exception_ptr(e), out, n);
    return out;
}

// A body whose copy fails as an allocation does: the thread's start copies it.
struct CopyFails {
    CopyFails() = default;
    CopyFails(const CopyFails&) { throw std::bad_alloc(); }
    void operator()() const { }
};

} // namespace

TEST(ThreadStart, EachExceptionGetsTheProgramsText)
{
    const std::string refused = std::strerror(EAGAIN);
    struct Case {
        const char* what;
        std::string text, starts;
    } cases[] = {
        {"failed allocation", textOf(std::bad_alloc()), "Out of memory: an allocation failed"},
        {"thread refused", textOf(std::system_error(EAGAIN, std::generic_category())),
            "Out of memory: the system refused a thread or another resource (" + refused},
        {"no memory for the system", textOf(std::system_error(ENOMEM, std::system_category())),
            "Out of memory: the system refused"},
        {"another system error", textOf(std::system_error(EINVAL, std::generic_category())),
            "System error: "},
        {"a scheduler's refused thread", textOf(std::runtime_error("pthread_create has failed: " + refused)),
            "Out of memory: pthread_create has failed: " + refused},
        {"another exception", textOf(std::runtime_error("bad thing")), "Unexpected error: bad thing."},
        {"not an exception class", textOf(42), "Unexpected error of an unknown kind."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text.rfind(c.starts, 0), 0u) << c.what << ": " << c.text;
        // Memory run out says what is left.
        const bool memory = c.starts.rfind("Out of memory", 0) == 0;
        EXPECT_EQ(c.text.find(" MB of memory are available).") != std::string::npos
                || c.text.find(" MB are left under the address-space limit).") != std::string::npos,
            memory)
            << c.what << ": " << c.text;
    }
    // A short buffer is cut and terminated; none is left alone.
    EXPECT_EQ(textOf(std::bad_alloc(), 8), "Out of ");
    char untouched[4] = {'x', 'y', 'z', '\0'};
    exceptionText(std::make_exception_ptr(std::bad_alloc()), untouched, 0);
    EXPECT_STREQ(untouched, "xyz");
    char none[16] = "unchanged";
    exceptionText(nullptr, none, sizeof none);
    EXPECT_STREQ(none, "");
}

TEST(ThreadStart, AStartThatFailsAnswersFalseAndLeavesTheThreadEmpty)
{
    std::thread t;
    EXPECT_FALSE(tryStartThread(t, CopyFails()));
    EXPECT_FALSE(t.joinable());
    bool ran = false;
    ASSERT_TRUE(tryStartThread(t, [&] { ran = true; }));
    t.join();
    EXPECT_TRUE(ran);
}

TEST(ThreadStart, RunCatchingGivesTheTextOfWhatEscapes)
{
    char why[256] = "";
    EXPECT_TRUE(runCatching([] {}, why, sizeof why));
    EXPECT_STREQ(why, "");
    EXPECT_FALSE(
        runCatching([] { throw std::system_error(EAGAIN, std::generic_category()); }, why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("Out of memory: the system refused a thread", 0), 0u) << why;
    EXPECT_FALSE(runCatching([] { throw std::bad_alloc(); }, why, sizeof why));
    EXPECT_EQ(std::string(why).rfind("Out of memory: an allocation failed", 0), 0u) << why;
}
