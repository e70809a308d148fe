// The environment step of the scene update and its check that something emits light.
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

bool Scene::updateSdkEmitters(const UpdateFlags& flags, const hv::didod_sdk::PathVector& paths)
{
    const hv::didod_sdk::Node environmentNode = sdkScene.environment();
    if (!resolveEnvironment(environmentNode, sunNode(), flags)) return false;
    if (!environmentNode.isNullHandle()) return true;
    const hv::didod_sdk::Node settings = sdkScene.settings(true);
    const hv::didod_sdk::Node sun = hv::didod_sdk::acceptedNode(settings, "sun");
    if (sun.isTypeOf("sun")) return true;
    for (unsigned long i = 0; i < paths.size(); ++i) {
        if (paths[i].leaf().isTypeOf("light")) return true;
        if (paths[i].material().isTypeOf("emitter")) return true;
    }
    hv::logWarning("Rendering with no emitters or environment.");
    // The environment resolved above stands: a second resolution without nodes would drop a
    // sun that the check counts as light.
    return true;
}

} // namespace hv::didod
