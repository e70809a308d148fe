#include "didod/core/control/RenderTablePrefetch.h"

#include <atomic>

#include "didod/core/pool/ThreadStart.h"
#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/solvers/ziziro/HaltonSampleTables.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod_sdk::impl {

RenderTablePrefetch::~RenderTablePrefetch()
{
    for (std::thread& w : workers)
        if (w.joinable()) w.join();
}

void RenderTablePrefetch::start()
{
    static std::atomic<bool> asked {false};
    if (asked.exchange(true)) return;
    // The energy tables (decoded on threads of their own) beside the two smaller tables. No thread
    // or no memory to spare: each table is built where it is first needed.
    const auto quietly = [](auto body) {
        return [body] {
            char why[512];
            hv::didod::runCatching(body, why, sizeof why);
        };
    };
    hv::didod::tryStartThread(workers[0], quietly([] { (void)hv::didod::loadEnergyCompensationTables(); }));
    hv::didod::tryStartThread(workers[1], quietly([] {
        (void)hv::didod::HaltonSampleTables::fixedSeedTables();
        (void)hv::didod::SpectralConversion::VectorizedData::standard();
    }));
}

} // namespace hv::didod_sdk::impl
