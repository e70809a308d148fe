#pragma once
// The radius preprocessing of the legacy solver: before the first iteration one camera tree per
// pixel, traced with the thread's PCG32 generator, finds the first rough surface on the camera
// ray's chain; the pixel's gather radius is the width of about 7.5 pixel footprints at its
// distance. The same traces record per tile the largest camera distance of its first hits.
//
// Threads: one preprocessing thread per render thread, each on its own TikiThread and its own
// rows of the radius image; the tiles' largest distances are atomic maxima.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/solvers/legacy/PathGrowth.h"

namespace hv::didod {

class Camera;
struct TikiGuiding;
struct TikiThread;

// What the preprocessing reads of the solver.
struct RadiusPreprocess {
    PathScene paths; // the render scene and the iteration's wavelength record
    const Camera* camera = nullptr;
    TikiGuiding* guiding = nullptr; // tiles and flags (null: none)
    ImageFloat* radii = nullptr;    // region-sized, row-major
    uint4 region {0, 0, 0, 0};      // x0, y0, width, height
    uint2 resolution {0, 0};        // the full image
    uint32_t maxPathDepth = 16;
    float bouncesDiffuse = 256.0f;
    float bouncesSpecular = 256.0f;
};

// The factor of the radius: atan(atan(a / f)) x 7.5 with a half a pixel's share of the sensor.
float radiusPerDistance(const Camera& camera, uint2 resolution);
// Rows first..last (full-image coordinates) of the radius image.
void preprocessRadiiRows(const RadiusPreprocess& p, TikiThread& thread, uint32_t firstRow, uint32_t lastRow);
// Extends the camera tree below v along `ray`; false when the bounce budget ended the whole trace.
bool traceRadiusTree(const RadiusPreprocess& p, TikiThread& thread, PathVertex& v, RayRecord& ray);

} // namespace hv::didod
