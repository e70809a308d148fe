#pragma once
// The colour blend's 26 per-channel blend functions, numbered in the order of the kind's
// `blendMode` enum (add 0 ... vividLight 25).
#include <cstdint>

#include "hv_core/text/String.h"

namespace hv::didod_nodes {

inline constexpr uint32_t kBlendModeCount = 26;
inline constexpr uint32_t kBlendIgnore = 10;
inline constexpr uint32_t kBlendMultiply = 15;

// The mode's name, by number.
const char* blendModeName(uint32_t mode);
// The number of the mode named by the text without regard to case; kBlendModeCount for none.
uint32_t blendModeNumber(const hv::String& name);
// f(x, l) of a mode below kBlendModeCount: x the channel so far, l the layer's channel.
double blendChannel(uint32_t mode, double x, double l);
// One channel of a layer over x with effective opacity o: (1 - o) x + o f(x, l), with multiply
// as x (o l + 1 - o); x itself for an unknown mode.
double blendLayerChannel(uint32_t mode, double x, double l, double o);

} // namespace hv::didod_nodes
