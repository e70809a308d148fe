// The light-shape list of an environment variant, read from the render scene's instances.
#include <cmath>

#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/lights/Environment.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"

namespace hv::didod {

void LightShapeList::build(const Scene& scene, unsigned variant)
{
    count = 0;
    if (variant >= EnvironmentSet::kSlots) return;
    const uint32_t position = 2 * variant + 3;
    if (position >= scene.instances.size) return;
    const Instance* inst = scene.instances[position];
    if (!inst) return;
    const EmitterDirectional* e = dynamic_cast<const EmitterDirectional*>(inst->material);
    if (!e) return;
    float3 d = inst->normalZ;
    double len = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
    if (!(len > 0)) return;
    Shape& s = shapes[count++];
    s.instance = inst;
    s.instancePosition = position;
    s.direction = {d.x / len, d.y / len, d.z / len};
    s.cosHalf = e->cosHalf;
}

} // namespace hv::didod
