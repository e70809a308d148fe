#pragma once
// Spectral power distribution text: lines of two blank-separated fields, a wavelength in nm and a
// value; a line "wl <unit>" names the unit. Every other line is skipped.
#include "didod_nodes/spectral/ComplexIorData.h"

namespace hv::didod_nodes {

// Sets the unit to "radiance", empties the spectrum, reads the text; true when a pair was read.
bool readSpdFile(const hv::String& text, SpectralPairs& spectrum, hv::String& unit);

} // namespace hv::didod_nodes
