#pragma once
// The layered material: a stack of coats over a base lobe, read from the node's layer chain.
#include "didod/core/materials/Material.h"

namespace hv::didod {

class alignas(32) MaterialLayer final : public Material {
public:
    explicit MaterialLayer(const hv::didod_sdk::Node& node = hv::didod_sdk::Node()) : Material(node) { }
};

} // namespace hv::didod
