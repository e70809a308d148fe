#pragma once
// Sampled spectra and tabulated curves over wavelengths in nanometres.
//
// Spectrum: samples evenly spaced over [minWavelength, maxWavelength], both ends sampled
// (sample i at min + (max - min) * i / (count - 1)). The renderer's usual spectrum holds 256
// samples over 380 to 725 nm. TabulatedCurve: (wavelength, value) points, wavelengths ascending.

#include <cstdint>
#include <utility>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"

namespace hv::didod {

struct TabulatedCurve;

struct Spectrum {
    Vector<double, true> values;
    double minWavelength = 0;
    double maxWavelength = 0;

    Spectrum() = default;
    Spectrum(uint32_t count, double min, double max);

    uint32_t count() const { return uint32_t(values.size); }

    // Sets the range, then makes count samples, all 0 (also when the count does not change).
    void resize(uint32_t count, double min, double max);
    void assign(Spectrum const& other);
    float wavelengthAt(uint32_t i) const;

    void fill(double v);
    void scale(double f);
    // Sample i *= other's sample i; other must hold at least as many samples.
    void multiply(Spectrum const& other);

    double sum() const;
    double mean() const;
    double integral() const;
    void minMax(double& lo, double& hi) const;

    // Resamples the curve (which must not be empty) onto count samples over [min, max].
    void resampleFrom(uint32_t count, TabulatedCurve const& curve, double min, double max);
    // Nearest sample of each of 8 ascending wavelengths (ties to the upper sample).
    void nearestSampleIndices(uint32_t out[8], float const wavelengths[8]) const;
    // Linear interpolation at 8 wavelengths; beyond the last sample the last value, empty gives 0.
    void sampleAt(float out[8], float const wavelengths[8]) const;

    // Every sample (up to the shortest of the four spectra) becomes the unpolarised reflectance, in
    // single precision, of the conductor n + ik seen from etaI at the given cosine (Fresnel.cpp).
    void fillConductorFresnel(Spectrum const& etaI, Spectrum const& n, Spectrum const& k, double cosI);

    // Colorimetric integrals (ColorMatching.cpp).
    float3 toXyz() const;
    float toY() const;
    float luminance() const;

    // The smoothest bounded spectrum of n samples over [min, max] with the given XYZ (SpectralFit.cpp).
    void fitToXyz(uint32_t n, float3 target, double min, double max);
};

struct TabulatedCurve {
    Vector<double, true> values;
    Vector<double, true> wavelengths;

    TabulatedCurve() = default;
    TabulatedCurve(uint32_t count, double min, double max);

    uint32_t count() const { return uint32_t(values.size); }

    // count points evenly spaced over [min, max], every value 0.
    void resize(uint32_t count, double min, double max);
    // Point i gives wavelength points[i].first and value points[i].second.
    void fromPoints(Vector<std::pair<double, double>, true> const& points);
    void fromArrays(float const* values, float const* wavelengths, uint32_t count);
    // Linear interpolation; the end values beyond the ends. The curve must not be empty.
    double evaluate(double x) const;
};

} // namespace hv::didod
