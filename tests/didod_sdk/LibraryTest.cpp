#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "hv_core/sys/Version.h"
#include "didod_sdk/library/LibInfo.h"
#include "didod_sdk/node/Node.h"
#include "AttrTestSupport.h"

using namespace hv::didod_sdk;
using namespace hv::didod_sdk::impl;

namespace {
std::mutex g_eventsMutex;
std::vector<std::string> g_events;

std::vector<std::string> takeEvents()
{
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    std::vector<std::string> e;
    e.swap(g_events);
    return e;
}

long countOf(const std::vector<std::string>& events, const char* name)
{
    long n = 0;
    for (auto& e : events)
        n += e == name;
    return n;
}
} // namespace

// Called by the test node library.
extern "C" void didodTestRecord(const char* event)
{
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    g_events.emplace_back(event);
}

// Callbacks of a kind "selfKind" found in the program itself.
extern "C" bool selfKindInit(interfaces::INode*, void** data)
{
    static int value = 1;
    *data = &value;
    return true;
}
extern "C" bool selfKindFree(interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool selfKindChanged(interfaces::IInput*)
{
    return true;
}

TEST(Library, Placeholder)
{
    EXPECT_TRUE(true);
}
