#include "didod/core/data/CompressedTables.h"

#include <mutex>

#include "hv_core/base/Embedded.h"
#include "hv_core/fs/Blob.h"

HV_DECLARE_EMBEDDED(hv_energy_compensation)
HV_DECLARE_EMBEDDED(hv_energy_compensation_set)
HV_DECLARE_EMBEDDED(hv_response_curves)
HV_DECLARE_EMBEDDED(hv_legacy_point_sets)
HV_DECLARE_EMBEDDED(hv_sky_table)

namespace hv::didod {

namespace {

struct Resource {
    std::mutex mutex;
    hv::ds::Vector<unsigned char> bytes;
};

hv::ds::Vector<unsigned char> const& inflateOnce(
    Resource& r, unsigned char const* z, unsigned long zSize, unsigned long rawSize)
{
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.bytes.size == 0) r.bytes = hv::decompress(z, zSize, false, rawSize);
    return r.bytes;
}

} // namespace

hv::ds::Vector<unsigned char> const& energyCompensationTableData()
{
    static Resource r;
    return inflateOnce(
        r, hv_energy_compensation_z, hv_energy_compensation_zSize, hv_energy_compensation_rawSize);
}

hv::ds::Vector<unsigned char> const& energyCompensationTableSetData()
{
    static Resource r;
    return inflateOnce(r, hv_energy_compensation_set_z, hv_energy_compensation_set_zSize,
        hv_energy_compensation_set_rawSize);
}

hv::ds::Vector<unsigned char> const& responseCurveTableData()
{
    static Resource r;
    return inflateOnce(r, hv_response_curves_z, hv_response_curves_zSize, hv_response_curves_rawSize);
}

hv::ds::Vector<unsigned char> const& legacySamplerPointSetData()
{
    static Resource r;
    return inflateOnce(r, hv_legacy_point_sets_z, hv_legacy_point_sets_zSize, hv_legacy_point_sets_rawSize);
}

hv::ds::Vector<unsigned char> const& skyTableData()
{
    static Resource r;
    return inflateOnce(r, hv_sky_table_z, hv_sky_table_zSize, hv_sky_table_rawSize);
}

} // namespace hv::didod
