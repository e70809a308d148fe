#pragma once
// A scene implementation held for the life of a benchmark scope.
#include "didod_sdk/scene/Scene.h"

namespace bench {

struct SceneHold {
    SceneHold() : scene(static_cast<hv::didod_sdk::impl::Scene*>(impl_createScene())) { scene->incRef(); }
    ~SceneHold() { scene->decRef(); }
    SceneHold(const SceneHold&) = delete;
    SceneHold& operator=(const SceneHold&) = delete;
    hv::didod_sdk::impl::Scene* scene;
};

} // namespace bench
