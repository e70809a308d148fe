// The choice of the sun-position routine: a "SolTrack.so" in the per-user directory is
// used; one in the current directory or on the loader's search path is not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/didod_sdk/AttrTestSupport.h"
#include "didod_sdk/util/SunPosition.h"

namespace {

using namespace hv::didod_sdk;

// Each case needs a process of its own with its environment (set by the test registration).
bool isCase(const char* name)
{
    const char* value = std::getenv("DIDOD_SOLTRACK_CASE");
    return value && std::string(value) == name;
}

// Two threads at first use; each answers the angles it got.
std::vector<hv::math::Vec2d> anglesFromTwoThreads()
{
    std::vector<hv::math::Vec2d> out(2);
    std::thread a([&] { out[0] = computeSunAngles(2452930.312847, 39.742476, -105.1786); });
    std::thread b([&] { out[1] = computeSunAngles(2452930.312847, 39.742476, -105.1786); });
    a.join();
    b.join();
    return out;
}

TEST(SolTrackUserLibrary, UsedFromTheUserDirectory)
{
    if (!isCase("user")) GTEST_SKIP() << "runs with DIDOD_SOLTRACK_CASE=user";
    didod_test::LogRecorder log;
    for (const hv::math::Vec2d& a : anglesFromTwoThreads()) {
        EXPECT_EQ(a[0], 0.125);
        EXPECT_EQ(a[1], -0.25);
    }
    EXPECT_TRUE(loadUserSolTrack());
    EXPECT_TRUE(log.contains("Loaded user SolTrack library: "));
    EXPECT_TRUE(log.contains("Found user SolTrack function."));
    EXPECT_EQ(log.count(), 2u) << "the routine is chosen once";
}

TEST(SolTrackUserLibrary, IgnoredInTheCurrentDirectoryAndOnTheLoaderPath)
{
    if (!isCase("ignored")) GTEST_SKIP() << "runs with DIDOD_SOLTRACK_CASE=ignored";
    didod_test::LogRecorder log;
    for (const hv::math::Vec2d& a : anglesFromTwoThreads()) {
        EXPECT_NEAR(a[0] * 57.29577951308232, 39.888, 0.01);
        EXPECT_NEAR(a[1] * 57.29577951308232, 14.340, 0.01);
    }
    EXPECT_FALSE(log.contains("SolTrack")) << "the built-in routine is chosen silently";
}

} // namespace
