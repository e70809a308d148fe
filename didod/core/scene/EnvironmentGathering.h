#pragma once
// The scene's environment gathered into four roles (slots): background, illumination,
// reflection, refraction. An image dome may name other environments for a role through its
// "overrides" input; each slot builds its environment object, places the image dome's
// spherical map (position 2s + 2) and the sun's disk (2s + 3) as fixed instances and keeps
// its sun emitter current.
#include <utility>

#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/lights/HosekSky.h"
#include "didod/core/lights/Ibl.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class Instance;
class Scene;
struct UpdateFlags;

struct EnvironmentSlot {
    ColorDome colorEnv;
    Ibl imageEnv;
    HosekSky skyEnv;
    DiskSurface sunDisk;
    EmitterDirectional sunEmitter;
    Instance* sunInstance = nullptr;
    Instance* imageInstance = nullptr;
};

class EnvironmentSet {
public:
    static constexpr unsigned kSlots = 4;
    static const char* const kRoles[kSlots]; // "background", "illumination", "reflection", "refraction"

    // Builds slot i from its environment node, override node and the sun node.
    Environment* buildSlot(Scene& scene, unsigned i, const hv::didod_sdk::Node& environment,
        const hv::didod_sdk::Node& override, const hv::didod_sdk::Node& sun);
    Environment* buildSlot(Scene& scene, unsigned i,
        const std::pair<hv::didod_sdk::Node, hv::didod_sdk::Node>& resolved, const hv::didod_sdk::Node& sun);
    // Records the slots' environments; a slot whose environment changed (or every slot when
    // the settings flag is set) re-reads its sun emitter from the scene's sun.
    void applySlots(Scene& scene, Environment* const envs[kSlots], const UpdateFlags& flags);
    void setSlotSun(EnvironmentSlot& slot, const hv::didod_sdk::Node& sun, Environment* env);

    hv::didod_sdk::Node environmentNode;
    Environment* current[kSlots] = {};
    IblLoader iblLoader;
    EnvironmentSlot slots[kSlots];
};

// The environment node that serves a role, following image-dome overrides (stopping at an
// image dome already visited, so a cycle cannot hang), and the override node that the
// image-dome reader receives (a node that is not an environment, or empty).
std::pair<hv::didod_sdk::Node, hv::didod_sdk::Node> resolveEnvironmentOverride(
    const hv::didod_sdk::Node& environment, const hv::String& role);

} // namespace hv::didod
