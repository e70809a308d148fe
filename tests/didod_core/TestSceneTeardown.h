#pragma once
// The build and teardown of render scenes that tests and benchmarks fill with shapes of their own.
#include <chrono>
#include <thread>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"

namespace scenerig {

// Starts the space partition's build and waits for it.
inline void buildAndWait(hv::didod::Scene& scene)
{
    scene.spacePartition.startBuild(scene);
    while (scene.spacePartition.isBuilding()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Releases the partition and the instances and forgets the intersectors from the reserved positions
// on: they belong to the caller, and the scene must not reach them when it is cleared.
inline void releaseOwnedShapes(hv::didod::Scene& scene)
{
    scene.spacePartition.release(scene);
    for (hv::didod::Instance*& i : scene.instances) scene.objects.free(i);
    for (uint64_t i = hv::didod::Scene::kReservedIntersectors; i < scene.intersectors.size; ++i)
        scene.intersectors[i] = nullptr;
}

} // namespace scenerig
