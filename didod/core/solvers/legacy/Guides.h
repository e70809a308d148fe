#pragma once
// The denoiser guides of the legacy solver: per camera sample one normal and one albedo value,
// blended along a chain of glossy vertices by their smoothness, added into the render image's
// binary16 guide images at twice the image resolution.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

class QsiOld;

// The guide values of a traced camera tree (false when nothing is added: no single first child
// or a terminal one).
bool guideValues(const SubPath& tree, const SpectralConversion::VectorizedData::Sample& wl, float3& normal,
    float3& albedo);
// Adds the sample of pixel (x, y) at offset j to the guide texels.
void addGuideSample(QsiOld& image, const SubPath& tree, const SpectralConversion::VectorizedData::Sample& wl,
    uint2 pixel, float2 j);

} // namespace hv::didod
