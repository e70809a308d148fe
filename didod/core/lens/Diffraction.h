#pragma once
// The aperture map of the diffraction effect: the lens aperture, optionally covered by the grating
// filter's transmission, rasterised in the aperture plane (QsiCamera::buildApertureMap).
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/lens/QsiCamera.h"

namespace hv::didod {

// The optics of a diffraction build, in millimetres: focal length, aperture radius, sensor extent
// (the larger side), the ratio q of the reference wavelength's spread to the aperture, the map size
// M (4096 when q >= 1.01, else 8192), the half extent of the map and the kernel side (twice the
// larger side of the camera resolution). Not valid without an aperture, a sensor or a resolution.
struct DiffractionOptics {
    float focal = 0.0f, radius = 0.0f, sensorExtent = 0.0f, ratio = 0.0f, halfExtent = 0.0f;
    unsigned mapSize = 0, kernelSize = 0;
    bool valid = false;
};
DiffractionOptics diffractionOptics(QsiCamera const& camera);

// The aperture's bounding box in map pixels, (lo, hi): columns lo to hi - 1 and rows lo to hi.
uint2 apertureBox(unsigned mapSize, float radius, float extent);

// The radical inverse of m in base b in 32-bit fixed point, as a fraction of 2^32 - 1.
double radicalInverseFixed(uint32_t m, uint32_t base);

// One worker of the aperture map: pixels x0..x1, y0..y1 (inclusive) of the M x M map of side
// `extent` millimetres, each the mean of samples x samples Halton points (bases 2 and 3). A sample
// inside the aperture of radius `radius` (mm) or the blade polygon (metres) has transmission
// `transmission`, times the prepared grating sampled over the box when the grating has pixels;
// samples at or below 1e-4 count as 0. Nothing is done when x1 < x0.
void apertureMapBand(ImageFloat& map, ImageFloat const& grating, float transmission, float radius,
    float extent, unsigned samples, uint2 bandStart, uint2 bandEnd, uint2 boxStart, uint2 boxEnd,
    unsigned mapSize, Vector<float2> const& polygon, QsiCamera::ApertureShape const& shape);

} // namespace hv::didod
