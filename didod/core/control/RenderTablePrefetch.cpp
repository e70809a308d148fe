#include "didod/core/control/RenderTablePrefetch.h"

#include <atomic>
#include <system_error>

#include "didod/core/scattering/EnergyCompensation.h"
#include "didod/core/solvers/ziziro/HaltonSampleTables.h"
#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod_sdk::impl {

RenderTablePrefetch::~RenderTablePrefetch()
{
    if (worker.joinable()) worker.join();
}

void RenderTablePrefetch::start()
{
    static std::atomic<bool> asked {false};
    if (worker.joinable() || asked.exchange(true)) return;
    try {
        worker = std::thread([] {
            (void)hv::didod::loadEnergyCompensationTables();
            (void)hv::didod::HaltonSampleTables::fixedSeedTables();
            (void)hv::didod::SpectralConversion::VectorizedData::standard();
        });
    } catch (const std::system_error&) {
        // No thread to spare: each table is built where it is first needed.
        asked.store(false);
    }
}

} // namespace hv::didod_sdk::impl
