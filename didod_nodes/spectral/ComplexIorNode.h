#pragma once
// The `complexIor` kind: n and k tables, a scalar index and a colour from a preset, a data file
// or the node's own data. Its callbacks are the exported complexIorInit, -Prep, -Eval, -Free.
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv::didod_nodes {

// The display colour of a refractive-index preset, by exact name; grey (0.5, 0.5, 0.5, 1) for
// any other text.
hv::math::Rgbad complexIorPresetColor(const hv::String& name);

} // namespace hv::didod_nodes
