#pragma once
// Spectral fitting by convex quadratic programs: the smoothest bounded spectrum with a given XYZ,
// and the basis curves of the RGB-to-spectrum conversion (a white illuminant, three illuminant
// curves adding up to it, and three reflectance curves reproducing the primaries under it).
// Offline work: none of it runs in the render threads.

#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/spectral/Spectrum.h"

namespace hv::didod {

// Samples of n values over [min, max] with the target XYZ (weights without the norm), smoothest
// in the sum of squared differences, each within [1e-12, 1]. out must hold n elements.
void fitSmoothSpectrum(Vector<double, true>& out, uint32_t n, float3 target, double min, double max);
// The same into floats; out must hold at most n elements (its first out.size values are written).
void fitSmoothSpectrumF(Vector<float, true>& out, uint32_t n, float3 target, double min, double max);

// Resizes the seven spectra to (n, min, max) and fits the basis: the white and three illuminant
// curves with XYZ targetWhite and target1..3 (normalised weights), each curve smooth and non-negative,
// adding up to the white; then three reflectance curves in [0, 1] with sum at most 1 that reproduce
// target1..3 lit by that white.
void fitSpectralBasis(Spectrum& illuminant1, Spectrum& illuminant2, Spectrum& illuminant3, Spectrum& white,
    Spectrum& reflectance1, Spectrum& reflectance2, Spectrum& reflectance3, uint32_t n, double min,
    double max, float3 target1, float3 target2, float3 target3, float3 targetWhite);

} // namespace hv::didod
