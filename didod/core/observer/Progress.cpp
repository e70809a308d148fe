#include "didod/core/observer/Progress.h"

namespace hv::didod_sdk {

Progress::Progress(impl::Progress* record) : RefersTo(record) { }

Progress::Progress() : Progress(new impl::Progress) { }

Progress::Progress(hv::String info, double progress) : Progress()
{
    auto* r = static_cast<impl::Progress*>(m_impl);
    r->info = info;
    r->progress = progress;
}

Progress::Progress(
    hv::String info, double progress, unsigned long elapsed, unsigned long benchmark, long targetNoise)
    : Progress(info, progress)
{
    auto* r = static_cast<impl::Progress*>(m_impl);
    r->type = 2;
    r->elapsed = elapsed;
    r->benchmark = benchmark;
    r->targetNoise = targetNoise;
}

Progress::Progress(hv::String info, double progress, unsigned long level, unsigned long elapsed,
    unsigned long remainingLevel, unsigned long remainingEnd, unsigned long benchmark)
    : Progress(info, progress)
{
    auto* r = static_cast<impl::Progress*>(m_impl);
    r->type = 1;
    r->level = level;
    r->elapsed = elapsed;
    r->remainingLevel = remainingLevel;
    r->remainingEnd = remainingEnd;
    r->benchmark = benchmark;
}

} // namespace hv::didod_sdk
