#pragma once
// What a render-scene update must rebuild: sixteen flags, read and raised by name.
#include <cstddef>

namespace hv::didod {

struct UpdateFlags {
    bool camera = false;
    bool cameraXform = false;
    bool materials = false;
    bool environment = false;
    bool groundPlane = false;
    bool geometry = false;
    bool instances = false;
    bool instanceXforms = false;
    bool liveLights = false;
    bool settings = false; // emitters and the environment are gathered again
    bool passes = false;
    bool references = false;
    bool xforms = false;
    bool visibility = false;
    bool generators = false;
    bool modifiers = false;

    static UpdateFlags all()
    {
        return {
            true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true};
    }
    bool operator==(const UpdateFlags&) const = default;
};

static_assert(sizeof(UpdateFlags) == 16 && offsetof(UpdateFlags, settings) == 9
    && offsetof(UpdateFlags, modifiers) == 15);

} // namespace hv::didod
