#pragma once
// UV channel lookup of namedUV nodes and the context-input helpers of the render-scene
// update.
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// The UV channel a "namedUV" node (source itself, or the node behind source's "uvCoord")
// assigns to key (by its implementation's address); -1 when there is none. Never inserts.
int64_t resolveUvChannel(const hv::didod_sdk::Node& source, const hv::didod_sdk::Node& key);

// connectContextInput with one name for the input and the output.
void connectSameNamedInput(const hv::didod_sdk::Node& node, const hv::String& name,
    const hv::didod_sdk::Node& source, hv::didod_sdk::AttrType type);

// Removes every "impactInfo", then "defaultUVs", then "namedUV" node; true.
bool removeUvHelperNodes(hv::didod_sdk::Scene& scene);

} // namespace hv::didod
