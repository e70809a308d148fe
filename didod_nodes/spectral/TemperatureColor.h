#pragma once
// The black-body spectrum and display colour of a colour temperature (the `temperature` kind).
#include "didod_nodes/spectral/ComplexIorData.h"

namespace hv::didod_nodes {

// (nm, spectral radiance by Planck's law) at every whole nm from 380 to 780, the temperature
// clamped to [1, 20000] K; below about 26 K every value is 0.
SpectralPairs blackBodySpectrum(double kelvin);

// The approximate colour (alpha 1) of the temperature taken in whole kelvin, clamped to
// [0, 65535] first; 6500 K is white.
hv::math::Rgbad temperatureColor(double kelvin);

} // namespace hv::didod_nodes
