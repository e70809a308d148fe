#include "didod/core/scene/LambertMaterials.h"

#include "didod/core/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

MaterialLambert* lambertMaterialFor(Scene& scene, const hv::didod_sdk::Node& n)
{
    Material*& entry = scene.materialTable[n];
    if (MaterialLambert* kept = dynamic_cast<MaterialLambert*>(entry)) return kept;
    Material** slot = scene.materials.appendSlot();
    if (!slot) {
        hv::os::logOutOfMemory(LogType::Error, "cannot add to %s", "the material list");
        return nullptr;
    }
    MaterialLambert* m = scene.objects.make<MaterialLambert>(n);
    if (!m) {
        --scene.materials.size; // the list holds no null past its reserved positions
        hv::os::logOutOfMemory(LogType::Error, "cannot add to %s", "the material list");
        return nullptr;
    }
    m->materialIndex = int32_t(scene.materials.size - 1);
    *slot = m;
    // A node that already has a render material of another class keeps it in the table.
    if (!entry) entry = m;
    return m;
}

} // namespace hv::didod
