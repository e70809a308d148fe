// Render materials by node type: creation, lookup for paths, the default and override
// selections, and the materials step of the scene update.
#include <new>

#include "didod/core/lights/EmitterArea.h"
#include "didod/core/lights/EmitterDirectional.h"
#include "didod/core/lights/EmitterIES.h"
#include "didod/core/materials/MaterialComposition.h"
#include "didod/core/materials/MaterialLambert.h"
#include "didod/core/materials/MaterialLayer.h"
#include "didod/core/materials/MaterialVolumetric.h"
#include "didod/core/scene/LambertMaterials.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

const hv::StringVector& layeredKinds()
{
    static const hv::StringVector kinds {hv::String("conductor"), hv::String("dielectric"),
        hv::String("orenNayar"), hv::String("subsurface"), hv::String("sheet"), hv::String("complexMaterial"),
        hv::String("complexSheet")};
    return kinds;
}

// Whether the node's "layer" input names a node.
bool hasLayerInput(const hv::didod_sdk::Node& node)
{
    return !inputNode(optionalInput(node, "layer")).isNullHandle();
}

bool isSmartMaterial(const hv::didod_sdk::Node& node)
{
    return node.isTypeOf("smart") && node.isTypeOf("material");
}

// The node's render material whatever its class, else a new one of class T entered in the list
// and the table; null (logged) when memory runs short.
template <class T>
Material* getOrCreateMaterial(Scene& scene, const hv::didod_sdk::Node& node)
{
    if (Material* const* known = scene.materialTable.find(node))
        if (*known) return *known;
    if (detail::allocationRefused()) {
        hv::os::logOutOfMemory(LogType::Error, "cannot add to %s", "the material list");
        return nullptr;
    }
    T* material = scene.objects.make<T>(node);
    Material** slot = material ? scene.materials.appendSlot() : nullptr;
    if (!slot) {
        scene.objects.free(material);
        hv::os::logOutOfMemory(LogType::Error, "cannot add to %s", "the material list");
        return nullptr;
    }
    material->materialIndex = static_cast<int32_t>(scene.materials.size - 1);
    *slot = material;
    scene.materialTable.set(node, material);
    return material;
}

Material* lambertFallback(Scene& scene, const hv::didod_sdk::Node& node)
{
    if (!node.isNullHandle()) hv::logError("Unrecognized material type: %s", node.type().buf());
    return lambertMaterialFor(scene, node);
}

} // namespace

Material* Scene::createSdkMaterial(const hv::didod_sdk::Node& node)
{
    if (isSmartMaterial(node)) {
        const hv::String target = node.output(hv::String("outNode")).asString(nullptr);
        const hv::didod_sdk::Node built = node.scene(true).findNode(target);
        Material* material = createSdkMaterial(built);
        if (!material) return nullptr;
        material->smartNode = node;
        materialTable.set(node, material);
        return material;
    }
    const hv::String type = node.type();
    if (node.isTypeOf(layeredKinds())) {
        // The legacy solver's layered material needs a layer; a bare base renders as the
        // standard material, as in the path-tracing engine.
        if (ziziro || !hasLayerInput(node)) return getOrCreateMaterial<MaterialStd>(*this, node);
        return getOrCreateMaterial<MaterialLayer>(*this, node);
    }
    if (type == "emitter" || type == "areaLight") return getOrCreateMaterial<EmitterArea>(*this, node);
    if (type == "pointLight") return getOrCreateMaterial<EmitterPoint>(*this, node);
    if (type == "spotLight") return getOrCreateMaterial<EmitterCone>(*this, node);
    if (node.isTypeOf("directionalLight")) return getOrCreateMaterial<EmitterDirectional>(*this, node);
    if (type == "iesLight") return getOrCreateMaterial<EmitterIES>(*this, node);
    if (type == "lambert") return lambertMaterialFor(*this, node);
    if (type == "volumetricMaterial") return getOrCreateMaterial<MaterialVolumetric>(*this, node);
    if (type == "blendMaterial") return getOrCreateMaterial<MaterialComposition>(*this, node);
    return lambertFallback(*this, node);
}

int32_t Scene::findSdkMaterial(const hv::didod_sdk::Node& node, const hv::String& pathText)
{
    if (node.isNullHandle()) {
        if (overrideMaterialSelection.found) return overrideMaterialSelection.index;
        return defaultMaterialSelection.found ? 0 : -1;
    }
    if (!node.isTypeOf("material")) {
        hv::logWarning("Expected material at %s, found '%s' '%s', will use default material.", pathText.buf(),
            node.type().buf(), node.name().buf());
        return -1;
    }
    const int32_t index = overrideMaterialSelection.found && isPlainMaterialNode(node)
        ? overrideMaterialSelection.index
        : materialIndexOf(node);
    if (index == -1) {
        hv::logError("Material %s not found, will use default material.", node.name().buf());
        return 0;
    }
    return index;
}

namespace {

void resolveSelection(
    Scene& scene, MaterialSelection& selection, const hv::didod_sdk::Node& current, hv::didod_sdk::Node& last)
{
    selection.node = current;
    selection.changed = current != last;
    selection.index = -1;
    if (!current.isNullHandle()) {
        selection.index = scene.materialIndexOf(current);
        if (selection.index == -1) {
            scene.createSdkMaterial(current);
            selection.index = scene.materialIndexOf(current);
        }
    }
    selection.found = selection.index >= 0;
    last = current;
}

} // namespace

void Scene::resolveDefaultMaterial(MaterialSelection& selection)
{
    resolveSelection(*this, selection, sdkScene.defaultMaterial(), defaultMaterialNode);
}

void Scene::resolveOverrideMaterial(MaterialSelection& selection)
{
    resolveSelection(*this, selection, sdkScene.overrideMaterial(), overrideMaterialNode);
}

bool Scene::updateLambertMaterial(const hv::didod_sdk::Node& node)
{
    Material* const* known = materialTable.find(node);
    MaterialLambert* lambert = known ? dynamic_cast<MaterialLambert*>(*known) : nullptr;
    return lambert && lambert->readParams(node);
}

bool Scene::updateSdkMaterial(const hv::didod_sdk::Node& node)
{
    if (isSmartMaterial(node)) return true;
    const hv::String type = node.type();
    const bool lambert = type == "lambert";
    const bool known = node.isTypeOf(layeredKinds()) || type == "emitter" || type == "areaLight"
        || type == "pointLight" || type == "spotLight" || node.isTypeOf("directionalLight")
        || type == "iesLight" || lambert || type == "volumetricMaterial" || type == "blendMaterial";
    if (!known) {
        if (!node.isNullHandle()) hv::logError("Unrecognized material type: %s", type.buf());
        return updateLambertMaterial(node);
    }
    if (lambert) return updateLambertMaterial(node);
    Material* const* entry = materialTable.find(node);
    Material* material = entry ? *entry : nullptr;
    if (!material) return false;
    if (node.isTypeOf("directionalLight")) {
        material->readParams(node); // a reader's problem does not fail the step
        return true;
    }
    if (type == "blendMaterial") {
        auto* blend = dynamic_cast<MaterialComposition*>(material);
        return blend && blend->readParams(node, materialTable);
    }
    return material->readParams(node);
}

bool Scene::updateSdkMaterials(const UpdateFlags&)
{
    const hv::StringVector kinds {hv::String("material"), hv::String("spotLight"), hv::String("pointLight"),
        hv::String("directionalLight"), hv::String("iesLight")};
    hv::didod_sdk::NodeVector gathered = sdkScene.nodes(kinds, true);
    const hv::didod_sdk::NodeVector references = referenceScenes.keys();
    for (unsigned long r = 0; r < references.size(); ++r) {
        const hv::didod_sdk::NodeVector more = referenceScenes.findOrInsert(references[r]).nodes(kinds, true);
        for (unsigned long i = 0; i < more.size(); ++i) gathered.push_back(more[i]);
    }
    hv::didod_sdk::NodeVector reread;
    for (unsigned long i = 0; i < gathered.size(); ++i) {
        const hv::didod_sdk::Node node = gathered[i];
        if (node.isTypeOf("sun")) continue;
        if (!createSdkMaterial(node)) {
            hv::logError("Failed to find/add material '%s'.", node.name().buf());
            return false;
        }
        if (!reread.contains(node)) reread.push_back(node);
    }
    for (unsigned long i = 0; i < reread.size(); ++i)
        if (!updateSdkMaterial(reread[i])) {
            hv::logError("Failed to update material '%s'.", reread[i].name().buf());
            return false;
        }
    const hv::didod_sdk::Node fallback = sdkScene.defaultMaterial();
    if (!fallback.isNullHandle() && materials.size > 0) {
        // A default node without a render material keeps the slot's material: the slot never
        // holds null.
        Material* const* entry = materialTable.find(fallback);
        if (entry && *entry) materials[0] = *entry;
    }
    return true;
}

} // namespace hv::didod
