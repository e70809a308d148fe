#include "didod/core/solvers/ziziro/ZiziroStatistics.h"

#include "didod/core/devlog/DevLog.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/String.h"

namespace hv::didod::ziziro::cpu {

void ZiziroStatistics::reset()
{
    for (std::atomic<uint64_t>* c :
        {&rays, &nPrepareDirectLights, &nComputeDirectLights, &nSamples, &nHits, &nMisses, &nPrimaries})
        c->store(0, std::memory_order_seq_cst);
}

void ZiziroStatistics::printZiziroStatistics() const { printZiziroStatistics(devModeEnabled()); }

void ZiziroStatistics::printZiziroStatistics(bool devMode) const
{
    if (!devMode) return;
    struct Line {
        char const* label;
        std::atomic<uint64_t> const* count;
    };
    Line const lines[] = {{"Rays:", &rays}, {"nPrepareDirectLights:", &nPrepareDirectLights},
        {"nComputeDirectLights:", &nComputeDirectLights}, {"nSamples:", &nSamples}, {"nHits:", &nHits},
        {"nMisses:", &nMisses}, {"nPrimaries:", &nPrimaries}};
    hv::logInfo("%s", "");
    hv::logInfo("%s", "=================");
    hv::logInfo("%s", "Ziziro Statistics");
    hv::logInfo("%s", "=================");
    for (Line const& l : lines) {
        hv::String text(l.label);
        text << hv::String(uint64_t(l.count->load()));
        hv::logInfo("%s", text.c_str());
    }
}

} // namespace hv::didod::ziziro::cpu
