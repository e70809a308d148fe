#pragma once
// The render material and the emitter, in the least form the ray-tracing glue needs (the
// flag byte whose bit 4 marks an emitter, and the emitter's fixed-placement query); the
// materials and lights complete them.
#include <cstdint>

#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class Material {
public:
    enum Flag : uint8_t {
        Unowned = 1, // not destroyed with the render scene
        EmitterFlag = 4,
    };

    virtual ~Material() = default;

    bool isEmitter() const { return (flags & EmitterFlag) != 0; }

    hv::didod_sdk::Node node;
    uint8_t flags = 0;
};

class Emitter : public Material {
public:
    Emitter() { flags |= EmitterFlag; }
    // True when the emitter keeps its placement whatever its path says (a directional
    // emitter placed from the scene bounds); false for every other emitter.
    virtual bool fixedPlacement() const { return false; }
};

} // namespace hv::didod
