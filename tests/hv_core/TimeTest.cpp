#include "hv_core/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    // The time since a fresh capture is short but unbounded on a loaded machine: any unit will do.
    std::string e = Time().elapsedToString().buf();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back(), 's') << e;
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

namespace {

// Runs the test body under a fixed time zone, the former one restored afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz)
    {
        const char* old = ::getenv("TZ");
        m_had = old != nullptr;
        if (old) m_old = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// "YYYY-MM-DDTHH:MM:SS" of the UTC second secs moved by offset hours, by calendar arithmetic.
std::string civilText(int64_t secs, int offsetHours)
{
    using namespace std::chrono;
    sys_seconds const t {seconds(secs + int64_t(offsetHours) * 3600)};
    sys_days const day = floor<days>(t);
    year_month_day const ymd(day);
    hh_mm_ss const hms(t - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(ymd.year()), unsigned(ymd.month()),
        unsigned(ymd.day()), int(hms.hours().count()), int(hms.minutes().count()),
        int(hms.seconds().count()));
    return text;
}

int64_t nowSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

// Zones 14 hours ahead of and 12 hours behind UTC: on one day in two of the year's last and first
// days the local year differs from the universal one, and on every day the hour does.
TEST(Time, LocalFormsFollowTheTimeZone)
{
    struct Zone {
        const char* tz;
        int offsetHours;
        const char* suffix;
    };
    for (Zone z : {Zone {"ABC-14", 14, "+1400"}, Zone {"XYZ+12", -12, "-1200"}, Zone {"UTC0", 0, "+0000"}}) {
        SCOPED_TRACE(z.tz);
        ScopedTimeZone zone(z.tz);
        int64_t const before = nowSeconds();
        Time t;
        unsigned long const year = Time::year();
        int64_t const after = nowSeconds();
        std::string const local = t.format("%FT%T%z", true).buf();
        ASSERT_EQ(local.size(), 24u) << local;
        EXPECT_EQ(local.substr(19), z.suffix);
        bool matched = false;
        for (int64_t s = before; s <= after + 1; ++s)
            matched |= local.substr(0, 19) == civilText(s, z.offsetHours);
        EXPECT_TRUE(matched) << local << " vs " << civilText(before, z.offsetHours);
        unsigned long const yearBefore = std::stoul(civilText(before, z.offsetHours).substr(0, 4));
        unsigned long const yearAfter = std::stoul(civilText(after, z.offsetHours).substr(0, 4));
        EXPECT_TRUE(year == yearBefore || year == yearAfter) << year;
        std::string const universal = t.format("%FT%T", false).buf();
        matched = false;
        for (int64_t s = before; s <= after + 1; ++s) matched |= universal == civilText(s, 0);
        EXPECT_TRUE(matched) << universal;
    }
}
