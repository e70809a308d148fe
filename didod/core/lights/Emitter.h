#pragma once
// The emitter: a material that emits light. Subclasses give the emission's shape (area,
// point, cone, directional, measured profile, image dome); the base answers for a material
// that emits nothing.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/materials/Material.h"

namespace hv::didod {

class Emitter : public Material {
public:
    explicit Emitter(const hv::didod_sdk::Node& node = hv::didod_sdk::Node()) : Material(node)
    {
        emitter = true;
    }

    // True when the emitter keeps its placement whatever its path says (a sun); false for
    // every other emitter.
    virtual bool fixedPlacement() const { return false; }
    bool isSun() const { return fixedPlacement(); }

    // Written by the render-scene build.
    double sceneCentre[3] = {0, 0, 0};
    double sceneRadius = 0;
    double boundingDiskPdf = 0; // 1 / (pi R^2)
    double cameraDistance = 0;
};

} // namespace hv::didod
