// Linked into every fuzz target: the calendar time is fixed. The code under test formats dates (a
// written scene's time stamp, a header read without one), and their digits would otherwise take
// other branches on every run, so the same inputs would reach other coverage. These definitions in
// the executable take the place of the C library's; the durations libFuzzer measures read the
// system clock through clock_gettime and are not touched.
#include <time.h>

namespace {

constexpr time_t kFixedTime = 946684800; // 2000-01-01T00:00:00Z, a Saturday

struct tm* fixedCalendar(struct tm* out)
{
    *out = tm {};
    out->tm_year = 100;
    out->tm_mday = 1;
    out->tm_wday = 6;
    out->tm_zone = "UTC";
    return out;
}

} // namespace

extern "C" {

time_t time(time_t* out) noexcept
{
    if (out) *out = kFixedTime;
    return kFixedTime;
}

struct tm* gmtime_r(const time_t*, struct tm* out) noexcept { return fixedCalendar(out); }

struct tm* localtime_r(const time_t*, struct tm* out) noexcept { return fixedCalendar(out); }

struct tm* gmtime(const time_t*) noexcept
{
    static struct tm calendar;
    return fixedCalendar(&calendar);
}

struct tm* localtime(const time_t*) noexcept
{
    static struct tm calendar;
    return fixedCalendar(&calendar);
}
}
