#pragma once
// The camera-tree gather of the legacy solver: a depth-first walk of a sample's camera tree that
// sums every vertex's own contribution (environment and emitter hits, direct light, photons,
// connections to the light tree) while keeping the interior list in step with the branch walked.
#include <cstdint>

#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

struct SampleScope;

// The tree's radiance (8 values): zero unless the root has exactly one child.
void gatherCameraTree(float out[8], SampleScope& s);
// Adds the contribution of v and its subtree to `result`.
void gatherVertex(float result[8], SampleScope& s, PathVertex& v);
// v's own contribution; false when it is zero. `gathered` tells whether the photon gather ran.
bool vertexContribution(float out[8], bool& gathered, SampleScope& s, const PathVertex& v);

} // namespace hv::didod
