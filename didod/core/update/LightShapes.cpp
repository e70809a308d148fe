#include "didod/core/update/LightShapes.h"

#include <algorithm>

#include "didod/core/materials/Material.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/DiskSurface.h"
#include "didod/core/surfaces/PolygonalSurface.h"
#include "didod/core/surfaces/QuadSurface.h"

namespace hv::didod {

namespace {

using hv::didod_sdk::Node;

double real(const Node& node, const char* name) { return node[hv::String(name)].asReal(true, nullptr); }

void updateAreaLight(Scene& scene, Intersector& shape, const Node& light, Material*& material)
{
    const float x = static_cast<float>(std::max(real(light, "sizeX"), 0.001));
    const float y = static_cast<float>(std::max(real(light, "sizeY"), 0.001));
    const hv::String form = light[hv::String("shape")].asString(true, nullptr);
    if (form.compareNoCase(hv::String("disk")) == 0) {
        if (auto* disk = dynamic_cast<DiskSurface*>(&shape)) disk->setRadius(0.5f * std::min(x, y));
    } else if (form.compareNoCase(hv::String("polygon")) == 0) {
        // Through the setter: an edit moves the bounds and rebuilds the kernel data.
        const auto sides = static_cast<uint32_t>(light[hv::String("sides")].asUInt(true, nullptr));
        if (auto* polygon = dynamic_cast<PolygonalSurface*>(&shape))
            polygon->setShape(sides, 0.5f * std::min(x, y));
    } else if (auto* quad = dynamic_cast<QuadSurface*>(&shape)) {
        quad->setSize(x, y);
    }
    if (material && material->node.isTypeOf("emitter")) return;

    const hv::String name = light.name() + "_e";
    Node emitter = scene.sdkScene.findNode(name);
    if (emitter.isNullHandle())
        emitter = scene.sdkScene.createNode(hv::String("emitter"), name, hv::String());
    if (emitter.isNullHandle()) return;
    const hv::didod_sdk::Input color = light[hv::String("color")];
    emitter[hv::String("color")].set(color.asRgba(true, nullptr));
    emitter[hv::String("falloff")].set(light[hv::String("falloff")].asString(false, nullptr));
    const hv::didod_sdk::Output feed = color.output();
    if (!feed.isNullHandle())
        emitter[hv::String("color")].connect(feed);
    else if (emitter[hv::String("color")].connected())
        emitter[hv::String("color")].disconnect();
    const double energy = real(light, "intensity") * 8.0 * real(light, "multiplier");
    const bool perArea
        = light[hv::String("output")].asString(true, nullptr).compareNoCase(hv::String("scaleByArea")) == 0;
    emitter[hv::String("unit")].set(hv::String(perArea ? "lux" : "lumen"));
    emitter[hv::String("energy")].set(energy);
    material = scene.createSdkMaterial(emitter);
    scene.updateSdkMaterial(emitter);
}

} // namespace

void updateLightShape(Scene& scene, Intersector& shape, const Node& light, Material*& material)
{
    if (light.isTypeOf("areaLight")) {
        updateAreaLight(scene, shape, light, material);
    } else if (light.isTypeOf("spotLight")) {
        const double s = scene.sdkScene.scale()[2];
        const double k = s > 0 ? 1.0 / s : s;
        const float r = static_cast<float>(std::max(real(light, "radius") * k, 0.000001));
        if (auto* disk = dynamic_cast<DiskSurface*>(&shape)) disk->setRadius(r);
        material = scene.createSdkMaterial(light);
    } else if (light.isTypeOf("directionalLight")) {
        if (light.isTypeOf("sun")) return;
        if (auto* disk = dynamic_cast<DiskSurface*>(&shape)) disk->setRadius(1.0f);
        material = scene.createSdkMaterial(light);
    } else if (light.isTypeOf("pointLight") || light.isTypeOf("iesLight")) {
        material = scene.createSdkMaterial(light);
    }
}

} // namespace hv::didod
