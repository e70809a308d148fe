// The scene-update driver and the preparation of a render.
#include "didod/core/update/SceneUpdate.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "didod/core/scene/Scene.h"
#include "didod/core/update/Preprocess.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/interfaces/ModifyFlags.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/System.h"

namespace hv::didod {

namespace {

// True when no flag outside the listed ones is set.
bool onlySet(const UpdateFlags& flags, std::initializer_list<bool UpdateFlags::*> allowed)
{
    UpdateFlags rest = flags;
    for (bool UpdateFlags::*m : allowed) rest.*m = false;
    const bool* b = &rest.camera;
    return std::none_of(b, b + sizeof(UpdateFlags), [](bool v) { return v; });
}

bool anyOf(const UpdateFlags& flags, std::initializer_list<bool UpdateFlags::*> which)
{
    return std::any_of(which.begin(), which.end(), [&](bool UpdateFlags::*m) { return flags.*m; });
}

void runModifiers(Scene& scene, UpdateFlags& flags)
{
    hv::didod_sdk::NodeVector found = scene.sdkScene.nodes(hv::String("modifier"), false);
    std::vector<hv::didod_sdk::Node> modifiers(found.begin(), found.end());
    if (!modifiers.empty()) sortByPriority(modifiers.data(), modifiers.data() + modifiers.size());
    hv::didod_sdk::interfaces::ModifyFlags mask;
    for (hv::didod_sdk::Node& m : modifiers)
        if (m.hasNodeModify()) m.nodeModify(&mask, hv::didod_sdk::Node());
    if (mask.bits == 0)
        flags.modifiers = false;
    else
        applyModifyMask(mask.bits, flags);
}

} // namespace

void applyModifyMask(uint32_t mask, UpdateFlags& flags)
{
    static constexpr struct {
        uint32_t bit;
        bool UpdateFlags::*flag;
    } kBits[] = {{1, &UpdateFlags::materials}, {2, &UpdateFlags::geometry}, {3, &UpdateFlags::environment},
        {4, &UpdateFlags::settings}, {5, &UpdateFlags::groundPlane}, {6, &UpdateFlags::instances},
        {7, &UpdateFlags::xforms}, {8, &UpdateFlags::visibility}, {9, &UpdateFlags::references},
        {10, &UpdateFlags::camera}, {11, &UpdateFlags::cameraXform}, {13, &UpdateFlags::generators},
        {14, &UpdateFlags::modifiers}, {15, &UpdateFlags::instanceXforms}, {16, &UpdateFlags::liveLights},
        {17, &UpdateFlags::passes}};
    for (const auto& b : kBits)
        if (mask & (1u << b.bit)) flags.*(b.flag) = true;
}

int32_t roundResolution(double value)
{
    const long r = hv::didod_sdk::impl::saturatingRoundToInt(value);
    return static_cast<int32_t>(std::clamp<long>(r, INT_MIN, INT_MAX));
}

bool Scene::holdColourConfig()
{
    hv::String refusal;
    if (colourHold.take(colourConfig, refusal)) return true;
    hv::logError("%s", refusal.buf());
    return false;
}

bool Scene::updateFromSdk(UpdateFlags& flags, bool force)
{
    if (!holdColourConfig()) return false;
    if (force) flags = UpdateFlags::all();
    if (force || flags.instances) {
        if (drawNormalsEnabled() || drawTangentFramesEnabled()) {
            hv::didod_sdk::NodeVector xforms = sdkScene.nodes(hv::String("xform"), false);
            for (hv::didod_sdk::Node& x : xforms) x.setDirty(true);
            flags.materials = flags.instances = true;
        }
    } else {
        if (onlySet(flags, {&UpdateFlags::liveLights}) && flags.liveLights) return true;
        if (onlySet(flags, {&UpdateFlags::xforms}) && flags.xforms) {
            if (updateTransformsOnly(flags)) return true;
        } else if (onlySet(flags, {&UpdateFlags::camera, &UpdateFlags::cameraXform})
            && (flags.camera || flags.cameraXform)) {
            const bool ok = updateSdkCamera(flags);
            if (!ok && !interactive) hv::logError("Scene-update failure(s): camera xform");
            return ok;
        }
    }
    if (flags.modifiers) runModifiers(*this, flags);

    const std::initializer_list<bool UpdateFlags::*> pathFlags = {&UpdateFlags::modifiers,
        &UpdateFlags::environment, &UpdateFlags::geometry, &UpdateFlags::instances, &UpdateFlags::settings,
        &UpdateFlags::instanceXforms, &UpdateFlags::visibility, &UpdateFlags::generators};
    hv::didod_sdk::PathVector paths;
    if (anyOf(flags, pathFlags)) paths = sdkScene.paths(hv::String("geometry"), true);
    const bool referencesRead
        = !(flags.references || flags.visibility || flags.instances) || refreshReferences(flags);
    if (anyOf(flags, pathFlags) || flags.references) appendComposedPaths(paths);

    if (!hv::didod_sdk::preprocessScene(sdkScene, flags, paths)) return false;
    initDefaultMaterials();

    hv::StringVector failures;
    // A render from files does not go on without a referenced scene it could not read.
    if (!referencesRead && !interactive) failures.push_back(hv::String("references"));
    if ((flags.camera || flags.instances) && !updateSdkCamera(flags))
        failures.push_back(hv::String("camera"));
    if (flags.materials && !updateSdkMaterials(flags)) failures.push_back(hv::String("materials"));
    if ((flags.environment || flags.settings) && !updateSdkEmitters(flags, paths))
        failures.push_back(hv::String("environment"));
    if (flags.groundPlane && !updateSdkGroundPlane(flags)) failures.push_back(hv::String("groundPlane"));
    if (flags.instances && !updateDebugGeometry(flags)) failures.push_back(hv::String("cylinder"));
    if (anyOf(flags,
            {&UpdateFlags::geometry, &UpdateFlags::instances, &UpdateFlags::settings,
                &UpdateFlags::visibility, &UpdateFlags::generators})
        && !updateSdkGeometry(flags, paths))
        failures.push_back(hv::String("geometry"));
    if (failures.empty()) return true;
    if (!interactive) hv::logError("Scene-update failure(s): %s", failures.join(hv::String(", ")).buf());
    return false;
}

bool Scene::prepareRender(uint64_t sceneHash, bool useZiziro)
{
    spacePartition.fullBuild = true;
    ziziro = useZiziro;
    clear(true);
    if (!prepareDevice()) return false;
    if (!interactive && hv::os::useHighPriority())
        hv::logInfo("Preparing to render scene [%llu].", static_cast<unsigned long long>(sceneHash));
    if (sdkScene.isNullHandle()) hv::logError("Cannot render, internal scene is null.");
    worldNode = sdkScene.world(true);
    settingsNode = sdkScene.settings(true);
    if (worldNode.isNullHandle()) hv::logError("Cannot render, world node is null.");
    if (settingsNode.isNullHandle()) hv::logError("Cannot render, settings node is null.");
    // Every node input holding a kind it does not accept is named once; the build passes them over.
    hv::didod_sdk::warnOfRefusedNodes(sdkScene);
    defaultMaterialNode = sdkScene.defaultMaterial();
    overrideMaterialNode = sdkScene.overrideMaterial();
    if (!overrideMaterialNode.isNullHandle() && !interactive)
        hv::logInfo("Using override material '%s'.", overrideMaterialNode.name().buf());
    sdkScene.applyOcioConfig();
    UpdateFlags flags = UpdateFlags::all();
    const bool ok = updateFromSdk(flags, true);
    if (!ok) hv::logError("Errors occurred during scene update.");
    return ok;
}

} // namespace hv::didod
