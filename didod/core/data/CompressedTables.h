#pragma once
// Large read-only numeric tables the program carries as zlib streams (hv_embed_file). Each accessor
// inflates its resource once, on first use (concurrent first calls wait for the one inflation), and
// then hands out the same bytes for the rest of the process. A failed inflation leaves the buffer
// empty and the next call tries again. The consumers decode the bytes themselves.

#include "hv_core/ds/Vector.h"

namespace hv::didod {

// One raw file block: 65,536 records of three floats (the conductor energy-compensation table).
hv::ds::Vector<unsigned char> const& energyCompensationTableData();
// 32 raw file blocks of 65,536 floats (the dielectric energy-compensation tables).
hv::ds::Vector<unsigned char> const& energyCompensationTableSetData();
// 271 tables of 1,024 floats (the camera response curves: the irradiance axis, then red, green
// and blue of each model).
hv::ds::Vector<unsigned char> const& responseCurveTableData();
// 64 raw file blocks of 4,096 points, two unsigned 16-bit cell coordinates (0 to 63) each (the
// point sets of the legacy sampler, didod/core/qsi/tools/).
hv::ds::Vector<unsigned char> const& legacySamplerPointSetData();
// The analytic sky's dataset: HosekSky::kDatasetSize little-endian doubles.
hv::ds::Vector<unsigned char> const& skyTableData();

} // namespace hv::didod
