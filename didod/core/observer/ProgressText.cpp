// The status line of a progress report.
#include <algorithm>
#include <cmath>
#include <climits>

#include "didod/core/observer/Progress.h"
#include "didod/core/devlog/DevLog.h"

namespace hv::didod_sdk {

namespace {

// Truncates toward zero; NaN and values beyond the int range give 0.
int truncatedPercent(double fraction)
{
    const double v = std::trunc(fraction * 100.0);
    return v >= double(INT_MIN) && v <= double(INT_MAX) ? int(v) : 0;
}

} // namespace

hv::String Progress::elapsedToString() const { return hv::String::formatSeconds(elapsed()); }

hv::String Progress::remainingToString() const { return hv::String::formatSeconds(remainingEnd()); }

hv::String Progress::remainingLevelToString() const
{
    if (remainingLevel() > kUnknownSeconds - 1) return hv::String("?");
    return hv::String::formatSeconds(remainingLevel());
}

hv::String Progress::toString() const
{
    const hv::String title = info();
    if (title.isEmpty()) return hv::String();
    const char* t = title.c_str();
    switch (type()) {
    case 0:
        return hv::String::format("%s: %d%%", t, truncatedPercent(progress()));
    case 1: {
        const unsigned long long lvl = level(), bench = benchmark();
        if (remainingEnd() == kUnknownSeconds)
            return hv::String::format("%s | Level: %llu | Next: %s | Elapsed: %s | Bench: %llu", t, lvl,
                remainingLevelToString().c_str(), elapsedToString().c_str(), bench);
        return hv::String::format("%s | Level: %llu | Next: %s | Elapsed: %s | Remaining: %s | Bench: %llu",
            t, lvl, remainingLevelToString().c_str(), elapsedToString().c_str(), remainingToString().c_str(),
            bench);
    }
    case 2: {
        if (progress() < 0.0 && hv::didod::devOptionA())
            return hv::String::format("%s | FPS: %.2f", t, -progress());
        // A NaN progress reads as none yet.
        const float p = std::isnan(progress()) ? 0.0f : float(progress() * 100.0);
        const hv::String elapsedText = elapsedToString();
        const char* e = elapsedText.c_str();
        hv::String line;
        if (p < 0.000001f)
            line = hv::String::format("%s | Elapsed: %s", t, e);
        else if (p < 100.0f)
            line = hv::String::format(
                "%s | Elapsed: %s | Progress: %.2f%%", t, e, double(std::min(p, 99.99f)));
        else if (p == 100.0f)
            line = hv::String::format("%s | Elapsed: %s | Complete", t, e);
        else if (p <= 200.0f)
            line = hv::String::format("%s | Elapsed: %s | Post-processing...", t, e);
        else if (p <= 300.0f)
            line = hv::String::format("%s | Elapsed: %s", t, e);
        if (benchmark() != 0) line += hv::String::format(" | Bench: %llu", (unsigned long long)benchmark());
        return line;
    }
    default:
        return hv::String();
    }
}

} // namespace hv::didod_sdk
