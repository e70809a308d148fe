#pragma once
// The subdivision source's text settings as the refiner's scheme and scheme options.
#include <opensubdiv/sdc/options.h>
#include <opensubdiv/sdc/types.h>

#include "didod_sdk/api/Handles.h"

namespace hv::didod {

// Reads "vtxBoundaryInterp", "fvarLinearInterp", "creaseMethod", "triSubdiv", "crease" and "scheme"
// (case ignored, not evaluated) into the options; unknown values are logged and leave their field
// as passed in. Creasing is always Chaikin. The scheme: Catmull-Clark (also for "loop") or bilinear.
OpenSubdiv::Sdc::SchemeType readSubdivisionOptions(
    OpenSubdiv::Sdc::Options& options, const hv::didod_sdk::Input& source);

} // namespace hv::didod
