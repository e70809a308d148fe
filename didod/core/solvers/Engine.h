#pragma once
// The base chain of the renderer's solver objects: Engine (the borrowed render scene, camera record and
// space partition, the beauty-pass node, the GPU buffer lists and the GPU compute context), Solver, and
// SolverPtCpu<T>, the CPU path tracer over its render-thread type T with its pool of render threads.

#include <memory>
#include <vector>

#include "didod/core/pool/ThreadPool.h"
#include "didod/core/gpu/GpuBuffers.h"
#include "didod/core/gpu/VulkanContext.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod {

class Scene;
class SpacePartition;
class Camera;

class Engine {
public:
    explicit Engine(hv::didod_sdk::Node pass) : passNode(pass) { }
    Engine(Engine const&) = delete;
    Engine& operator=(Engine const&) = delete;
    // The GPU buffers go before the context they were made on.
    virtual ~Engine()
    {
        for (auto& list : gpuBuffers) list.clear();
    }

    // Brings up `vulkan` (developer log lines around it); false without a usable device.
    bool initVulkan(hv::String& error);

    Scene* scene = nullptr;                   // not owned
    Camera const* renderCamera = nullptr;     // not owned
    SpacePartition* spacePartition = nullptr; // not owned
    hv::didod_sdk::Node passNode;
    std::vector<std::unique_ptr<GpuMirroredBuffer>> gpuBuffers[2];
    VulkanContext vulkan;
};

class Solver : public Engine {
public:
    using Engine::Engine;
};

template <class T>
class SolverPtCpu : public Solver {
public:
    using Solver::Solver;
    // Stops, wakes and joins the render threads before the engine part goes.
    ~SolverPtCpu() override = default;

    ThreadPool<T> renderThreadPool;
};

} // namespace hv::didod
