// The ground-plane step of the scene update: the "groundPlane" node as the ground surface at
// intersector position 0 and its instance at instance position 0.
#include <cmath>

#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod/core/surfaces/GroundSurface.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

bool Scene::updateSdkGroundPlane(const UpdateFlags&)
{
    const hv::didod_sdk::Node ground = groundPlaneNode();
    const bool reserved = intersectors.size >= kReservedIntersectors && instances.size >= kReservedInstances;
    if (ground.isNullHandle()) {
        if (intersectors.size >= kReservedIntersectors) objects.free(intersectors[0]);
        if (instances.size >= kReservedInstances) removeInstance(0);
        return true;
    }
    if (!reserved) return true; // no reserved positions (after clear): nothing to place
    auto* surface = dynamic_cast<GroundSurface*>(intersectors[0]);
    if (!surface) {
        objects.free(intersectors[0]);
        surface = objects.make<GroundSurface>();
        if (!surface) {
            hv::os::logOutOfMemory(LogType::Error, "cannot add to %s", "the intersector list");
            return false;
        }
        surface->sceneIndex = 0;
        intersectors[0] = surface;
    }
    const hv::math::Vec3d scale = sdkScene.scale();
    const double elevation = ground[hv::String("elevation")].asReal(false, nullptr);
    const hv::didod_sdk::Input uv = ground[hv::String("uvTransform")];
    const hv::math::Vec2d repeat = uv[hv::String("repeat")].asVec2(false, nullptr);
    const hv::math::Vec2d offset = uv[hv::String("offset")].asVec2(false, nullptr);
    const double rotation = uv[hv::String("rotation")].asReal(false, nullptr);
    surface->height = static_cast<float>(elevation * scale[2]) - 1e-6f;
    surface->repeatX = static_cast<float>(repeat[0]);
    surface->repeatY = static_cast<float>(repeat[1]);
    surface->offsetX = static_cast<float>(offset[0]);
    surface->offsetY = static_cast<float>(offset[1]);
    const float theta = static_cast<float>(rotation * 0.017453292519943295);
    sincosf(theta, &surface->sinTheta, &surface->cosTheta);

    const int32_t index = materialIndexOf(groundPlaneMaterialNode());
    Material* material
        = index < 0 || static_cast<uint64_t>(index) >= materials.size ? &defaultMaterial : materials[index];
    static const double identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    setInstance(0, hv::didod_sdk::Path(), 0, surface, identity, material, ElementMaterialMap());
    return true;
}

} // namespace hv::didod
