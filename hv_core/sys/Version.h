#pragma once
// Four-part version numbers ("26.4.0.0") and the core library's version stamp.
#include "hv_core/text/String.h"

#include <cstdint>

namespace hv {

class Version {
public:
    constexpr Version(
        unsigned long first = 0, unsigned long second = 0, unsigned long third = 0, unsigned long fourth = 0)
        : m_parts {first, second, third, fourth}
    { }
    // Dotted text; missing or unreadable parts read 0, parts after the fourth are ignored.
    explicit Version(const String& text);
    Version& operator=(const String& text);

    bool operator<(Version other) const;
    bool operator>(Version other) const;
    bool operator<=(Version other) const;
    bool operator>=(Version other) const;
    bool operator==(Version other) const;
    bool operator!=(Version other) const;

    // "a.b.c.d", or "a.b.c" without all.
    String toString(bool all) const;

    unsigned long component(int index) const { return m_parts[index]; }

private:
    int compare(const Version& other) const;
    unsigned long m_parts[4];
};

// The version of the running core library.
Version hvCoreVersion();

} // namespace hv

// Build time of the core library in seconds since 1970-01-01 00:00 UTC.
extern "C" uint64_t hvCoreBuildDate();
