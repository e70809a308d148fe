#include "hv_core/sys/Version.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(Version, ParsesDottedTextLeniently)
{
    const std::pair<const char*, const char*> cases[] = {
        {"1.2", "1.2.0.0"},
        {"1.2.3.4.5", "1.2.3.4"},
        {"1..2", "1.2.0.0"},
        {".5", "5.0.0.0"},
        {"", "0.0.0.0"},
        {"a.b", "0.0.0.0"},
        {" 7 . 8 ", "7.8.0.0"},
        {"1. .2", "1.0.2.0"},
        {"26.4.0.0", "26.4.0.0"},
    };
    for (const auto& [text, printed] : cases)
        EXPECT_EQ(hv::Version(hv::String(text)).toString(true), printed) << text;
    hv::Version v(9, 9, 9, 9);
    v = hv::String("3.1");
    EXPECT_EQ(v, hv::Version(3, 1, 0, 0));
}

TEST(Version, OrdersComponentsAsUnsignedNumbers)
{
    EXPECT_LT(hv::Version(1, 2, 3, 4), hv::Version(1, 2, 4, 0));
    EXPECT_GT(hv::Version(2, 0, 0, 0), hv::Version(1, 999, 999, 999));
    EXPECT_GT(hv::Version(1UL << 63, 0, 0, 0), hv::Version(1, 0, 0, 0));
    EXPECT_LE(hv::Version(1, 2, 3, 4), hv::Version(1, 2, 3, 4));
    EXPECT_GE(hv::Version(1, 2, 3, 4), hv::Version(1, 2, 3, 4));
    EXPECT_FALSE(hv::Version(1, 2, 3, 4) < hv::Version(1, 2, 3, 4));
    hv::Version a(1, 2, 3, 4), b(1, 2, 3, 5);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.toString(false), b.toString(false));
    EXPECT_EQ(a.toString(false), "1.2.3");
}

TEST(Version, CoreStampAndBuildDate)
{
    EXPECT_EQ(hv::hvCoreVersion(), hv::Version(26, 4, 0, 0));
    uint64_t built = hvCoreBuildDate();
    EXPECT_GT(built, 1700000000u);
    EXPECT_LE(built, uint64_t(std::time(nullptr)) + 86400u);
}
