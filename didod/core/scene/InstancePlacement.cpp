// The instance members that read its material as an emitter or its intersector as a mesh.
#include "didod/core/lights/Emitter.h"
#include "didod/core/raytrace/EmbreeAdaptor.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Intersector.h"
#include "didod/core/surfaces/Mesh.h"

namespace hv::didod {

bool Instance::updateTransform(double time)
{
    if (intersector && material && material->isEmitter()) {
        if (static_cast<const Emitter*>(material)->fixedPlacement()) return false;
        if (intersector->node.isTypeOf("directionalLight")) return false;
    }
    const hv::math::Mat4d sdk = path.transform(time, step);
    double m[4][4];
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) m[r][c] = sdk(c, r);
    setTransform(m, true);
    return true;
}

bool Instance::attachesFlat() const
{
    const auto* mesh = dynamic_cast<const Mesh*>(intersector);
    return mesh && mesh->hasPlainGeometry() && placesIntersectorAsIs();
}

bool Instance::attachFlatGeometry(RTCDevice device, RTCScene topScene)
{
    if (!attachesFlat()) return false;
    detachInstanceGeometry(topScene);
    attachGeometry(topScene, static_cast<const Mesh*>(intersector)->newKernelGeometry(device));
    return true;
}

} // namespace hv::didod
