#pragma once
// Predicates of the renderer's checked contracts (HV_DCHECK, hv_core/base/Check.h): unit directions,
// densities, sample numbers and wavelength indices as the scattering code relies on them.

#include <cmath>
#include <cstdint>

#include "didod/core/base/Types.h"
#include "hv_core/base/Check.h"

namespace hv::didod {

// The wavelengths a spectral sample carries.
inline constexpr uint32_t kSampleWavelengths = 8;

// A direction of unit length, within what single-precision frames and rotations leave.
inline bool isUnitDirection(double3 v) { return std::fabs(v.x * v.x + v.y * v.y + v.z * v.z - 1) <= 1e-3; }
inline bool isUnitDirection(float3 v)
{
    return std::fabs(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z - 1) <= 1e-3;
}
// A density: finite and not negative (NaN is neither).
inline bool isDensity(double p) { return p >= 0 && std::isfinite(p); }
// A sample number in [0, 1).
inline bool isSampleNumber(double u) { return u >= 0 && u < 1; }
inline bool isSampleNumbers(double2 u) { return isSampleNumber(u.x) && isSampleNumber(u.y); }
inline bool isSampleNumbers(float2 u) { return isSampleNumber(u.x) && isSampleNumber(u.y); }
// A wavelength of the sample, or kAll (every wavelength carries on) where allowed.
inline bool isWavelengthIndex(uint32_t i) { return i < kSampleWavelengths; }

} // namespace hv::didod
