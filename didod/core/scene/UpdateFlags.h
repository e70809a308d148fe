#pragma once
// What a render-scene update must rebuild: sixteen one-byte flags in a fixed order.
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
        UpdateFlags f;
        for (bool* b = &f.camera; b <= &f.modifiers; ++b) *b = true;
        return f;
    }
};

static_assert(sizeof(UpdateFlags) == 16 && offsetof(UpdateFlags, settings) == 9
    && offsetof(UpdateFlags, modifiers) == 15);

} // namespace hv::didod
