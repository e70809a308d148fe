#pragma once
// The bidirectional connections of the legacy solver ("bpt"): every camera vertex joined with
// every vertex of the sample's light tree below the light root's child, each lobe pair weighted
// by the bounce budget, its multiple-importance weight and the adjoint shading-normal correction,
// with one shadow test per connection.
#include <cstdint>

#include "didod/core/solvers/legacy/PathVertex.h"

namespace hv::didod {

struct SampleScope;

// Adds the connections of camera vertex c with light vertex l and every vertex below it.
void connectLightSubtree(
    float result[8], SampleScope& s, const PathVertex& c, const PathVertex& l, bool gathered);
// One connection; false when it carries nothing.
bool connect(float out[8], SampleScope& s, const PathVertex& c, const PathVertex& l, bool gathered);

} // namespace hv::didod
