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

// Seconds since the epoch fixed when the build was configured.
#ifndef HV_BUILD_EPOCH
#error "HV_BUILD_EPOCH is set by the build"
#endif
const uint64_t g_buildDate = HV_BUILD_EPOCH;
} // namespace

Version hvCoreVersion() { return g_coreVersion; }

} // namespace hv

extern "C" uint64_t hvCoreBuildDate() { return hv::g_buildDate; }
