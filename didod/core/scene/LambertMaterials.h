#pragma once
// The Lambert render materials that the render scene keeps per node.
#include "didod/core/materials/MaterialLambert.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class Scene;

// The Lambert render material kept for a node in the scene's material table: made on first
// use, given the next material index and appended to the material list. An empty node has an
// entry of its own (0.5 grey); the scene's built-in materials are never handed out or written.
// Null (logged) when the material list cannot grow.
MaterialLambert* lambertMaterialFor(Scene& scene, const hv::didod_sdk::Node& node);

} // namespace hv::didod
