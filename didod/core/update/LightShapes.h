#pragma once
// The light branches of the shape update: the size of a light's shape from its inputs and the
// material that makes its instances emit (an area light's hidden "<name>_e" emitter node).
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class Scene;
class Intersector;
class Material;

// Sets the shape of the light node's intersector and replaces material by the light's emitting
// material (a user's "emitter" on an area light's path is kept). A "sun" changes nothing.
void updateLightShape(
    Scene& scene, Intersector& shape, const hv::didod_sdk::Node& light, Material*& material);

} // namespace hv::didod
