#pragma once
// The built-in refractive-index presets: measured n (and for absorbing materials k) of 37
// liquids, glasses, metals, plastics, crystals and soots, by exact, case-sensitive name. Every
// result is the caller's own copy.
#include "didod_nodes/spectral/ComplexIorData.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_nodes {

// "liquid", "glass", "metal", "plastic", "crystal", "soot".
hv::StringVector iorPresetGroups();
// The 37 names, group by group.
hv::StringVector iorPresetNames();
// The members of one group; empty for any other text.
hv::StringVector iorPresetGroupNames(const hv::String& group);
// (nm, n) rows of the preset, capacity equal to size; empty for any other text.
SpectralPairs iorPresetN(const hv::String& name);
// (nm, k) rows; empty for a material without k and for any other text.
SpectralPairs iorPresetK(const hv::String& name);

} // namespace hv::didod_nodes
