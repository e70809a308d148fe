#include "didod/core/base/FrameTiming.h"

#include <algorithm>

#include "hv_core/log/Log.h"

namespace hv::didod {

void logFrameTiming(Vector<TimingEntry, true> const& entries, hv::String title)
{
    double const tiny = 2.2250738585072014e-308;
    uint32_t const n = uint32_t(entries.size);
    hv::logInfo("%s", title.buf());
    hv::logInfo("%s", hv::String('=', title.len()).buf());
    hv::logInfo("%s", "");
    unsigned long width = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (entries[i].enabled) width = std::max(width, entries[i].name.ulen());
    double total = tiny;
    for (uint32_t i = 0; i < n; ++i) {
        TimingEntry const& e = entries[i];
        if (!e.enabled) continue;
        double const secs = double(e.watch.seconds());
        double const t = secs + tiny;
        double const ms = t * 1000.0;
        double const inv = e.count ? 1.0 / double(e.count) : 0.0;
        double const avgMs = e.count ? inv * ms : 0.0;
        double fps = 0.0, fpsAvg = 0.0;
        if (secs >= 1e-6) {
            fps = std::min(1.0 / t, 999.0);
            fpsAvg = e.count ? std::min(1.0 / (inv * t), 999.0) : 999.0;
        }
        unsigned long const len = e.name.ulen();
        hv::String const padded = e.name + hv::String(' ', width > len ? width - len : 0);
        hv::logInfo("%s:%6.1fms. [Fps:%6.1f] [N:%7d] [Avg:%6.1fms] [FpsAvg:%6.1f]", padded.buf(), ms, fps,
            int(e.count), avgMs, fpsAvg);
        total += t;
    }
    hv::logInfo("%s", "");
    hv::logInfo("Total: %6.2fms. FPS(%3.1f)", total * 1000.0, 1.0 / total);
    hv::logInfo("%s", "=======================");
}

} // namespace hv::didod
