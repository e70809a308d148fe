// What an import that creates a scene adds after the walk: a beauty pass, a sky dome when
// nothing emits light and the settings name no environment, and an active camera framing the
// meshes (the first camera the walk read, else a default camera).
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/usd/ImporterUsd.h"

namespace hv::didod_sdk {

void ImporterUsd::addBeautyPass() { addImportBeautyPass(targetScene); }

void ImporterUsd::addDefaultLights()
{
    if (!targetScene.environment().isNullHandle()) return;
    if (!importSceneHasLight(targetScene)) addImportSkyDome(targetScene);
}

void ImporterUsd::addDefaultCamera()
{
    addImportDefaultCamera(targetScene, cameraNodes.empty() ? Node() : cameraNodes[0]);
}

} // namespace hv::didod_sdk
