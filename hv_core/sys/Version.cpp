#include "hv_core/sys/Version.h"
#include "hv_core/text/StringVector.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

namespace hv {

Version::Version(const String& text) : m_parts {0, 0, 0, 0} { *this = text; }

Version& Version::operator=(const String& text)
{
    for (unsigned long& p : m_parts) p = 0;
    StringVector parts = text.split('.', true);
    for (unsigned long i = 0; i < parts.size() && i < 4; ++i)
        String::parse(parts[i].trim(true, true), m_parts[i]);
    return *this;
}

int Version::compare(const Version& other) const
{
    for (int i = 0; i < 4; ++i)
        if (m_parts[i] != other.m_parts[i]) return m_parts[i] < other.m_parts[i] ? -1 : 1;
    return 0;
}

bool Version::operator<(Version other) const { return compare(other) < 0; }
bool Version::operator>(Version other) const { return compare(other) > 0; }
bool Version::operator<=(Version other) const { return compare(other) <= 0; }
bool Version::operator>=(Version other) const { return compare(other) >= 0; }
bool Version::operator==(Version other) const { return compare(other) == 0; }
bool Version::operator!=(Version other) const { return compare(other) != 0; }

String Version::toString(bool all) const
{
    if (all)
        return String::format("%llu.%llu.%llu.%llu", (unsigned long long)m_parts[0],
            (unsigned long long)m_parts[1], (unsigned long long)m_parts[2], (unsigned long long)m_parts[3]);
    return String::format("%llu.%llu.%llu", (unsigned long long)m_parts[0], (unsigned long long)m_parts[1],
        (unsigned long long)m_parts[2]);
}

namespace {
constexpr Version g_coreVersion(26, 4, 0, 0);

// __DATE__ ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss") of this file's compilation, read as UTC.
uint64_t compiledAt()
{
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    const char* time = __TIME__;
    std::tm t {};
    t.tm_mon = int((std::strstr(months, std::string(date, 3).c_str()) - months) / 3);
    t.tm_mday = std::atoi(date + 4);
    t.tm_year = std::atoi(date + 7) - 1900;
    t.tm_hour = std::atoi(time);
    t.tm_min = std::atoi(time + 3);
    t.tm_sec = std::atoi(time + 6);
    return uint64_t(timegm(&t));
}
const uint64_t g_buildDate = compiledAt();
} // namespace

Version hvCoreVersion() { return g_coreVersion; }

} // namespace hv

extern "C" uint64_t hvCoreBuildDate() { return hv::g_buildDate; }
