#pragma once
// The built-in luminaire spectra: 70 film and photo fixtures at their settings, each 101 rows from
// 380 to 780 nm in steps of 4 nm, in the unit "radiance". Names match without regard to case.
#include "didod_nodes/spectral/ComplexIorData.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_nodes {

constexpr unsigned long kLuminaireRows = 101;

// The 70 names in byte order.
hv::StringVector spdPresetNames();
// "radiance", for every name.
hv::String spdPresetUnit(const hv::String& name);
// A copy of the preset's rows (capacity 101); empty (no storage) when no name matches.
SpectralPairs spdPresetData(const hv::String& name);

} // namespace hv::didod_nodes
