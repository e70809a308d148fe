#pragma once
// hv::sys::Time: a moment captured once at construction (realtime clock and
// calendar time with its local and UTC broken-down forms), never changed after.

#include <ctime>

#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"

namespace hv::sys {

namespace impl {

class Time final : public RefCounted {
public:
    Time();
    ~Time() override = default;

    timespec clock {};   // realtime clock at construction
    time_t calendar = 0; // seconds since 1970-01-01 UTC
    tm local {};         // zero when the conversion failed
    tm universal {};     // zero when the conversion failed
};

} // namespace impl

class Time : public RefersTo<RefCounted> {
public:
    // Captures the present moment.
    Time();
    static Time now() { return Time(); }

    timespec value() const { return t()->clock; }

    // The stored local (local true) or UTC time written with a strftime format.
    String format(char const* fmt, bool local = true) const;
    // The present local or UTC time written with a strftime format.
    static String strftime(char const* fmt, bool local = true);

    // Microseconds since this moment.
    unsigned long elapsed() const;
    String elapsedToString() const;

    // Whole microseconds from a to b; 0 when b is earlier than a.
    static unsigned long diff(Time const& a, Time const& b);
    static String diffToSTring(Time const& a, Time const& b);
    static String diffToString(unsigned long microSeconds);

    // The present year in local time; 0 when it cannot be read.
    static unsigned long year();

private:
    impl::Time* t() const { return static_cast<impl::Time*>(m_impl); }
};

} // namespace hv::sys
