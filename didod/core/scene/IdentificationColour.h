#pragma once
// The identification colour of an instance or material: a colour that is still black
// (r = g = b = 0) with alpha above 0 gets three PCG draws from the seed, each mapped to
// [0.025, 0.875); any other colour is kept.
#include "hv_core/random/PcgRng.h"

namespace hv::didod {

void giveIdentificationColour(float colour[4], unsigned long seed);

} // namespace hv::didod
