#include "hv_core/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using hv::sys::Time;

TEST(Time, DifferencesAreWholeMicrosecondsAndNeverWrap)
{
    Time a;
    EXPECT_EQ(Time::diff(a, a), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Time b;
    unsigned long d = Time::diff(a, b);
    EXPECT_GE(d, 20000u);
    EXPECT_LT(d, 5000000u);
    timespec x = a.value(), y = b.value();
    long ns = (y.tv_sec - x.tv_sec) * 1000000000l + (y.tv_nsec - x.tv_nsec);
    EXPECT_EQ(d, static_cast<unsigned long>(ns / 1000));
    EXPECT_EQ(Time::diff(b, a), 0u);
    EXPECT_STREQ(Time::diffToSTring(b, a).buf(), "0μs");
}

TEST(Time, DurationTextsUseTheUnitForm)
{
    EXPECT_STREQ(Time::diffToString(0).buf(), "0μs");
    EXPECT_STREQ(Time::diffToString(999).buf(), "999μs");
    EXPECT_STREQ(Time::diffToString(1005).buf(), "1.005ms");
    std::string e = Time().elapsedToString().buf();
    EXPECT_NE(e.find("μs"), std::string::npos) << e;
    EXPECT_EQ(e.find('-'), std::string::npos);
}

TEST(Time, FormatWritesTheStoredLocalOrUniversalTime)
{
    Time t;
    time_t secs = t.value().tv_sec;
    tm utc {};
    gmtime_r(&secs, &utc);
    char expected[64];
    std::strftime(expected, sizeof expected, "%FT%T", &utc);
    std::string got = t.format("%FT%T%z", false).buf();
    // The calendar reading may be one second after the clock reading.
    EXPECT_EQ(got.size(), 24u) << got;
    EXPECT_EQ(got.substr(19), "+0000");
    EXPECT_EQ(got.substr(0, 13), std::string(expected).substr(0, 13));
    Time copy = t;
    EXPECT_EQ(copy.value().tv_nsec, t.value().tv_nsec);
    EXPECT_STREQ(copy.format("%Y", true).buf(), t.format("%Y", true).buf());
}

TEST(Time, LongFormatsGrowAndEmptyResultsStop)
{
    std::string fmt;
    for (int i = 0; i < 10; ++i) fmt += "%c|";
    std::string one = Time().format("%c", false).buf();
    std::string ten = Time().format(fmt.c_str(), false).buf();
    EXPECT_GT(ten.size(), 100u);
    EXPECT_EQ(ten.size(), 10 * (one.size() + 1));
    EXPECT_STREQ(Time().format("", true).buf(), "");
    EXPECT_STREQ(Time::strftime(nullptr, true).buf(), "");
}

TEST(Time, YearIsThePresentLocalYear)
{
    time_t now = time(nullptr);
    tm local {};
    localtime_r(&now, &local);
    EXPECT_EQ(Time::year(), static_cast<unsigned long>(local.tm_year + 1900));
}
