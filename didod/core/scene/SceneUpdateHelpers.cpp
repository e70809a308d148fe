// The small operations of the render scene that the scene update leans on: the debug-overlay
// switches and cylinder, binding the SDK scene, material lookups and the modifier order.
#include <algorithm>

#include "didod/core/materials/Material.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/surfaces/CylinderSurface.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

bool switchIsOn(const char* key) { return hv::os::getEnv(hv::String(key)) == hv::String("1"); }

constexpr float kDebugCylinderRadius = 0.03f;
constexpr float kDebugCylinderHeight = 1.0f;

const hv::didod_sdk::impl::Scene* sceneImpl(const hv::didod_sdk::Scene& scene)
{
    return static_cast<const hv::didod_sdk::impl::Scene*>(scene.impl());
}

bool isSharedScene(const hv::didod_sdk::Scene& scene)
{
    return !scene.findDef(hv::String("__cli__shared__scene__")).isNullHandle();
}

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
            objects.free(slot); // entry 1 holds nothing else; never leave a foreign object there
            cylinder = objects.make<CylinderSurface>();
            if (!cylinder) {
                hv::os::logOutOfMemory(LogType::Error, "cannot add to %s", "the intersector list");
                return true;
            }
            cylinder->sceneIndex = 1;
            cylinder->needsBuild = true;
            slot = cylinder;
        }
        cylinder->setShape(kDebugCylinderRadius, kDebugCylinderHeight);
    } else {
        objects.free(slot);
    }
    return true;
}

bool Scene::setSdkScene(hv::didod_sdk::Scene scene)
{
    const bool shared = !scene.isNullHandle() && isSharedScene(scene);
    // The copy bound now is the one to bind again when nothing has changed on either side: its
    // source holds what it held when copied, and the copy what it held when last made ready (a
    // prepared copy holds what a start's preparation adds, as a shared scene does after its first
    // start; preparing it again adds nothing).
    hv::didod_sdk::Scene again(nullptr);
    if (!shared && !scene.isNullHandle() && copyOrigin.copied && !sdkScene.isNullHandle()) {
        const auto* source = sceneImpl(scene);
        const auto* copy = sceneImpl(sdkScene);
        if (source->id() == copyOrigin.sourceId && source->changeStamp() == copyOrigin.sourceStamp
            && copy->id() == copyOrigin.copyId && copy->changeStamp() == copyOrigin.copyStamp)
            again = sdkScene;
    }
    const CopyOrigin origin = copyOrigin;
    clear(false);
    // The light set's scene goes with the lights clear() dropped: the previous scene is held
    // here no more, so its release is wherever its caller's last handle goes.
    lights.sdkScene = hv::didod_sdk::Scene(nullptr);
    initDefaultMaterials();
    if (!again.isNullHandle()) {
        sdkScene = again; // undo and events are off since it was made
        copyOrigin = origin;
        return true;
    }
    if (shared || scene.isNullHandle()) {
        sdkScene = scene;
    } else {
        // The stamp is read first: an edit made while the copy is taken leaves it stale.
        const unsigned long sourceStamp = sceneImpl(scene)->changeStamp();
        sdkScene = scene.clone();
        copyOrigin.copied = true;
        copyOrigin.sourceId = sceneImpl(scene)->id();
        copyOrigin.sourceStamp = sourceStamp;
    }
    if (!sdkScene.isNullHandle()) {
        sdkScene.disableUndo();
        sdkScene.disableEvents();
    }
    keepCopyReady();
    return true;
}

void Scene::keepCopyReady()
{
    if (!copyOrigin.copied || sdkScene.isNullHandle()) return;
    const auto* copy = sceneImpl(sdkScene);
    copyOrigin.copyId = copy->id();
    copyOrigin.copyStamp = copy->changeStamp();
}

int32_t Scene::materialIndexOf(const hv::didod_sdk::Node& node) const
{
    if (node.isNullHandle()) return -1;
    Material* const* m = materialTable.find(node);
    return m && *m ? (*m)->materialIndex : -1;
}

unsigned long Scene::boundStamp() const
{
    return sdkScene.isNullHandle() ? 0 : sceneImpl(sdkScene)->changeStamp();
}

} // namespace hv::didod
