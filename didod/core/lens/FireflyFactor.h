#pragma once
// Damping of isolated bright cells in the reduction of a double-resolution picture.

namespace hv::didod {

// The weight factor, in [1 - g, 1], of a centre cell of mean `centre` among eight neighbour means:
// below 1 only when at most one neighbour is brighter and the darker ones are far below the
// centre; 1 for a centre below 1e-6.
float fireflyFactor(float const neighbours[8], float centre);

} // namespace hv::didod
