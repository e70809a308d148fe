// What an import that creates a scene adds after the walk: a beauty pass, a sky dome when
// nothing emits light and the settings name no environment (a black one when the stage has
// lights of its own), and an active camera framing the
// meshes (the first camera the walk read, else a default camera).
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

void ImporterUsd::addBeautyPass() { addImportBeautyPass(targetScene); }

void ImporterUsd::addDefaultLights()
{
    if (!targetScene.environment().isNullHandle()) return;
    if (!importSceneHasLight(targetScene)) {
        addImportSkyDome(targetScene);
        return;
    }
    // A stage that brings its own lights and no dome is lit by them alone: without an
    // environment node the renderer would add a white one.
    Node black = targetScene.createNode("colorDome", hv::String(), hv::String());
    black["color"] = hv::math::Rgbad {0.0, 0.0, 0.0, 1.0};
    targetScene.settings(true)["environment"] = black;
}

void ImporterUsd::addDefaultCamera()
{
    addImportDefaultCamera(targetScene, cameraNodes.empty() ? Node() : cameraNodes[0], usdShapeBox);
}

} // namespace hv::didod_sdk
