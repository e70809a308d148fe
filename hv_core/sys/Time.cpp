#include "hv_core/sys/Time.h"

#include <cstdlib>
#include <cstring>

namespace hv::sys {

namespace {

// strftime into a block that grows by 100 bytes until the text fits. A result of
// 0 characters is also what an empty text gives, so growth stops at a bound far
// above any text the format can produce, with the empty string.
String writeTime(char const* fmt, tm const& when)
{
    if (!fmt || !*fmt) return String();
    unsigned long limit = 256 * (std::strlen(fmt) + 1);
    for (unsigned long size = 100; size <= limit; size += 100) {
        char* block = static_cast<char*>(std::malloc(size));
        if (!block) return String();
        unsigned long n = ::strftime(block, size, fmt, &when);
        if (n > 0) {
            String text(block, n);
            std::free(block);
            return text;
        }
        std::free(block);
    }
    return String();
}

} // namespace

impl::Time::Time()
{
    clock_gettime(CLOCK_REALTIME, &clock);
    calendar = clock.tv_sec; // time() reads a coarser clock that can lag this one by a second
    if (!localtime_r(&calendar, &local)) std::memset(&local, 0, sizeof local);
    if (!gmtime_r(&calendar, &universal)) std::memset(&universal, 0, sizeof universal);
}

Time::Time() : RefersTo<RefCounted>(new impl::Time) { }

String Time::format(char const* fmt, bool local) const
{
    return writeTime(fmt, local ? t()->local : t()->universal);
}

String Time::strftime(char const* fmt, bool local)
{
    time_t now = ::time(nullptr);
    tm when {};
    if (!(local ? localtime_r(&now, &when) : gmtime_r(&now, &when))) std::memset(&when, 0, sizeof when);
    return writeTime(fmt, when);
}

unsigned long Time::elapsed() const { return diff(*this, Time()); }

String Time::elapsedToString() const { return String::formatMicroSeconds(elapsed(), false); }

unsigned long Time::diff(Time const& a, Time const& b)
{
    timespec x = a.value(), y = b.value();
    __int128 ns = (static_cast<__int128>(y.tv_sec) - x.tv_sec) * 1000000000 + (y.tv_nsec - x.tv_nsec);
    if (ns <= 0) return 0;
    return static_cast<unsigned long>(ns / 1000);
}

String Time::diffToSTring(Time const& a, Time const& b)
{
    return String::formatMicroSeconds(diff(a, b), false);
}

String Time::diffToString(unsigned long microSeconds)
{
    return String::formatMicroSeconds(microSeconds, false);
}

unsigned long Time::year()
{
    unsigned long y = 0;
    if (!String::parse(strftime("%Y", true), y)) return 0;
    return y;
}

} // namespace hv::sys
