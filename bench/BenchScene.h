#pragma once
// A scene implementation held for the life of a benchmark scope.
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/scene/Scene.h"

namespace bench {

struct SceneHold {
    SceneHold() : scene(static_cast<hv::didod_sdk::impl::Scene*>(impl_createScene())) { scene->incRef(); }
    ~SceneHold() { scene->decRef(); }
    SceneHold(const SceneHold&) = delete;
    SceneHold& operator=(const SceneHold&) = delete;
    hv::didod_sdk::impl::Scene* scene;
};

// A clone of a scene with the node definitions loaded, which are loaded once per process.
inline hv::didod_sdk::Scene freshScene()
{
    static hv::didod_sdk::Scene core = [] {
        hv::didod_sdk::Scene s;
        s.loadDefs(hv::String());
        return s;
    }();
    return core.clone();
}

} // namespace bench
