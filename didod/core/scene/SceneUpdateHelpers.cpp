// The small operations of the render scene that the scene update leans on: the debug-overlay
// switches and cylinder, binding the SDK scene, material lookups and the modifier order.
#include <algorithm>

#include "didod/core/materials/Material.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "hv_core/os/Environment.h"

namespace hv::didod {

namespace {

bool switchIsOn(const char* key) { return hv::os::getEnv(hv::String(key)) == hv::String("1"); }

constexpr float kDebugCylinderRadius = 0.03f;
constexpr float kDebugCylinderHeight = 1.0f;

int64_t priorityOf(const hv::didod_sdk::Node& node)
{
    const hv::String name("priority");
    if (!node.hasInput(name, hv::didod_sdk::AttrType::Null)) return 0;
    return node[name].asInt(false, nullptr);
}

} // namespace

bool drawNormalsEnabled()
{
    static const bool on = switchIsOn("DIDOD_DRAW_NORMALS");
    return on;
}

bool drawTangentFramesEnabled()
{
    static const bool on = switchIsOn("DIDOD_DRAW_TANGENT_FRAMES");
    return on;
}

bool debugOverlaysEnabled() { return drawNormalsEnabled() || drawTangentFramesEnabled(); }

bool isPlainMaterialNode(const hv::didod_sdk::Node& node)
{
    if (node.isNullHandle()) return true;
    return !node.isTypeOf(
        hv::StringVector {hv::String("emitter"), hv::String("dielectric"), hv::String("sheet")});
}

void sortByPriority(hv::didod_sdk::Node* first, hv::didod_sdk::Node* last)
{
    std::sort(first, last, [](const hv::didod_sdk::Node& a, const hv::didod_sdk::Node& b) {
        return priorityOf(a) > priorityOf(b);
    });
}

hv::didod_sdk::Node& makeNodeRef(hv::didod_sdk::Node& handle, hv::didod_sdk::interfaces::INode* const* impl)
{
    handle = hv::didod_sdk::Node(impl ? *impl : nullptr);
    return handle;
}

bool Scene::updateDebugGeometry(UpdateFlags& /*flags*/)
{
    if (intersectors.size < kReservedIntersectors && !initDefaultMaterials()) return true;
    Intersector*& slot = intersectors[1];
    if (debugOverlaysEnabled()) {
        auto* cylinder = dynamic_cast<CylinderSurface*>(slot);
        if (!cylinder) {
            delete slot; // entry 1 holds nothing else; never leave a foreign object there
            cylinder = new CylinderSurface();
            cylinder->sceneIndex = 1;
            cylinder->needsBuild = true;
            slot = cylinder;
        }
        cylinder->setShape(kDebugCylinderRadius, kDebugCylinderHeight);
    } else if (slot) {
        delete slot;
        slot = nullptr;
    }
    return true;
}

bool Scene::setSdkScene(hv::didod_sdk::Scene scene)
{
    clear(false);
    // The light set's scene goes with the lights clear() dropped: the previous scene is held
    // here no more, so its release is wherever its caller's last handle goes.
    lights.sdkScene = hv::didod_sdk::Scene(nullptr);
    initDefaultMaterials();
    const bool shared
        = !scene.isNullHandle() && !scene.findDef(hv::String("__cli__shared__scene__")).isNullHandle();
    sdkScene = shared || scene.isNullHandle() ? scene : scene.clone();
    if (!sdkScene.isNullHandle()) {
        sdkScene.disableUndo();
        sdkScene.disableEvents();
    }
    return true;
}

int32_t Scene::materialIndexOf(const hv::didod_sdk::Node& node) const
{
    if (node.isNullHandle()) return -1;
    Material* const* m = materialTable.find(node);
    return m && *m ? (*m)->materialIndex : -1;
}

} // namespace hv::didod
