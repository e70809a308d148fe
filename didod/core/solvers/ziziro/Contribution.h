#pragma once
// Radiance contributions of a camera path as the picture records them. The integrator's spectral
// values are normalised (Y = luminance / 683); every contribution a stage adds (camera-path
// emission, missed rays, light samples) is turned into sensor-plane illuminance here, by the
// solver's per-wavelength exposure scale, before it is converted to CIE XYZ. The firefly clamp then
// compares the scaled value with the solver's glossy clamp. Guides are not contributions and are
// never scaled.

#include "didod/core/base/Atomics.h"
#include "didod/core/solvers/ziziro/PathMath.h"
#include "didod/core/solvers/ziziro/PathSlot.h"
#include "didod/core/solvers/ziziro/Solver.h"

namespace hv::didod::ziziro::cpu {

// The XYZ of eight spectral values v_k (throughput x wavelength weight x radiance) recorded for the
// slot: sum over k of exposureScale_k x v_k times the slot's colour-matching weights.
inline Xyz contributionXyz(Solver const& solver, PathSlot const& p, float const v[8])
{
    SpectralConversion::VectorizedData::Sample const& set = *p.wavelengths;
    Xyz c;
    for (int k = 0; k < 8; ++k) {
        float const s = solver.exposureScale[k] * v[k];
        c.x += set.colorMatchingX[k] * s;
        c.y += set.colorMatchingY[k] * s;
        c.z += set.colorMatchingZ[k] * s;
    }
    return c;
}

// The same limited by the firefly clamp of a vertex with clamp value c (PathMath's fireflyClamp).
inline Xyz clampedContributionXyz(Solver const& solver, PathSlot const& p, float const v[8], float c)
{
    return fireflyClamp(contributionXyz(solver, p, v), c, solver.glossyClamp);
}

// Adds a recorded contribution to the slot's sample and, for light of live-light group g (-1: none),
// to that group's pictures: Y to its luminance cell (x2, y2) on the doubled grid, XYZ to its colour
// at pixel (x2 / 2, y2 / 2).
inline void addContribution(Solver& solver, PathSlot& p, Xyz c, int32_t group)
{
    p.xyz[0] += c.x;
    p.xyz[1] += c.y;
    p.xyz[2] += c.z;
    if (group < 0 || uint64_t(group) >= solver.liveLightImages.size) return;
    LiveLightImages& g = solver.liveLightImages.data[group];
    if (g.luminance.data && p.pixelX2 < g.luminance.width && p.pixelY2 < g.luminance.height)
        relaxedAccumulate(g.luminance.data[uint64_t(p.pixelY2) * g.luminance.width + p.pixelX2], c.y);
    uint32_t const x = p.pixelX2 / 2u, y = p.pixelY2 / 2u;
    if (g.color.data && x < g.color.width && y < g.color.height) {
        float3& rgb = g.color.data[uint64_t(y) * g.color.width + x];
        relaxedAccumulate(rgb.x, c.x);
        relaxedAccumulate(rgb.y, c.y);
        relaxedAccumulate(rgb.z, c.z);
    }
}

} // namespace hv::didod::ziziro::cpu
