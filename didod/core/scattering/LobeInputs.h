#pragma once
// How lobes read their node inputs at a hit: colour and scalar inputs evaluated through the hit's
// shading context, and RGB colours turned into the hit's 8 spectral values.

#include "didod/core/base/Types.h"
#include "didod/core/spectral/SpectralConversion.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class ShadingContext;
using WavelengthSet = SpectralConversion::VectorizedData::Sample;

// The input evaluated as a colour at the hit (context flag bits 1 and 2 cleared first).
float3 evalInputRgb(ShadingContext& context, hv::didod_sdk::Input const& input);
// The input evaluated as a real clamped to [0, 1] (flag bit 2 cleared, bit 1 set first).
float evalInputReal01(ShadingContext& context, hv::didod_sdk::Input const& input);
// The input evaluated as a real (flag bit 2 cleared, bit 1 set first).
float evalInputReal(ShadingContext& context, hv::didod_sdk::Input const& input);

// The curve of the spectral node an input is connected to ("outSpectrum" of spd and temperature,
// "outPoints" of spectrum: (nm, value) pairs) on the 256 spectral bins; false, table untouched, when
// the input takes no such output or its curve has fewer than 4 points in range.
bool connectedSpectrum(hv::didod_sdk::Input const& input, float table[256]);

// A reflectance given by the curve of a spectral node behind a colour input, on the 256 bins, each in
// [0, 1]; absent for any other input.
struct ReflectanceCurve {
    bool present = false;
    float bins[256] = {};
    void read(hv::didod_sdk::Input const& input);
    // The curve at the set's 8 wavelengths; false without a curve or a set.
    bool values(float out[8], WavelengthSet const* set) const;
};

// The constant colour of an input (red, green, blue); black for an empty handle.
float3 inputRgb(hv::didod_sdk::Input const& input, bool evaluate);

// out[j] = r R[j] + g G[j] + b B[j] with the basis rows of the wavelength set.
void rgbToSpectral(float out[8], float3 rgb, WavelengthSet const& set);

} // namespace hv::didod
