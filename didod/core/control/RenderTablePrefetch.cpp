#include "didod/core/control/RenderTablePrefetch.h"

#include <atomic>
#include <system_error>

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
    // The energy tables (decoded on threads of their own) beside the two smaller tables.
    try {
        workers[0] = std::thread([] { (void)hv::didod::loadEnergyCompensationTables(); });
        workers[1] = std::thread([] {
            (void)hv::didod::HaltonSampleTables::fixedSeedTables();
            (void)hv::didod::SpectralConversion::VectorizedData::standard();
        });
    } catch (const std::system_error&) {
        // No thread to spare: each table is built where it is first needed.
    }
}

} // namespace hv::didod_sdk::impl
