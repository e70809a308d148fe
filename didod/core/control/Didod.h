#pragma once
// The render front object: owns the render scene, the render queue and the solvers (one per
// rendered pass), keeps the renderer-side observers and hands each of them to every solver
// and to the space partition. It starts a render (scene build, top-level structure, queue),
// stops it, deletes solvers, writes pass pictures and asks solvers for fresh pictures.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "didod/core/control/RenderFiles.h"
#include "didod/core/control/RenderQueue.h"
#include "didod/core/scene/UpdateFlags.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/image/Image.h"

namespace hv::didod {

class DidodObserver;
class Scene;
class SolverOld;
class SpacePartition;

namespace detail {
// Test seams: the scene build and the start of the top-level build. Null: the real steps.
extern bool (*t_buildSceneInstances)(Scene& scene, UpdateFlags flags, bool* instancesChanged);
extern void (*t_startPartitionBuild)(Scene& scene);
} // namespace detail

// A beauty pass that the legacy solver renders.
bool legacySolverPass(const hv::didod_sdk::Node& pass);

// A beauty pass whose final render writes a render-image file: its solver keeps one (the
// legacy solver; ziziro keeps none) and its "saveQsi" is not negative (never).
bool passWritesRenderImage(const hv::didod_sdk::Node& pass);

class Didod {
public:
    Didod();
    Didod(const Didod&) = delete;
    Didod& operator=(const Didod&) = delete;
    // Stops the queue and waits for it, then deletes the solvers and the render scene.
    virtual ~Didod();

    Scene* scene() const { return m_scene.get(); }
    SpacePartition* spacePartition() const;
    uint64_t solverCount() const { return m_solvers.size(); }
    std::vector<SolverOld*> solverList() const
    {
        std::vector<SolverOld*> out;
        for (const std::unique_ptr<SolverOld>& s : m_solvers) out.push_back(s.get());
        return out;
    }

    // States of the render queue.
    bool rendering() const { return m_renderQueue.isRunning(); }
    bool stopping() const { return m_renderQueue.isStopping(); }
    bool aborting() const { return m_renderQueue.isAborting(); }
    bool stopped() const { return m_renderQueue.isIdle(); }
    bool failed() const { return m_renderQueue.hasFailed(); }
    bool rendered() const { return m_renderQueue.hasRendered(); }
    // A start refused before the queue runs: nothing rendered; failed as refuse says.
    void refuseStart(bool failed) { m_renderQueue.refuse(failed); }
    bool interactiveModeEnabled() const;
    bool displayTransformEnabled() const { return m_displayTransform.load(); }
    bool outputsEnabled() const { return m_outputsEnabled.load(); }
    bool imageRequestDone() const { return m_imageRequestDone.load(); }
    bool partitionDirty() const { return m_partitionDirty; }

    void enableInteractiveMode();
    void disableInteractiveMode();
    void enableDisplayTransform();
    void disableDisplayTransform();
    void setOutputsEnabled(bool enabled);

    // Builds what the flags ask of the render scene and its top-level structure, then starts
    // the queue with the beauty pass's solver first; true when the queue runs.
    bool start(UpdateFlags flags, uint64_t sceneHash);
    // Stop (and abort) requests to every solver, then to the queue; wait: until it is idle.
    void stop(bool wait, bool abort);
    // Deletes every solver, promoting its temporary render-image file (a run still going is
    // stopped and waited for first).
    void deleteSolvers();

    // Per-pass set-up.
    hv::didod_sdk::Node settingsNodeOf() const;
    bool preparePassSolvers();
    bool findOrCreatePassSolver(const hv::String& passName, uint64_t sceneHash);
    SolverOld* initPassSolver(const hv::didod_sdk::Node& pass, SolverOld* existing);

    SolverOld* findSolver(const hv::String& passName) const;
    SolverOld* findSolver(const hv::didod_sdk::Node& pass) const;
    SolverOld* beautySolver() const;
    std::vector<SolverOld*> extraPassSolvers() const;

    hv::didod_sdk::Image passImage(const hv::String& passName) const;
    // The files the render reads, which no picture written through writeImage may replace.
    void setFilesRead(std::vector<ReadFile> files);
    bool writeImage(const hv::String& passName, const hv::String& outputPath, uint64_t bitDepth,
        const hv::String& colorSpace);
    bool writePassImage(const hv::didod_sdk::Node& pass, const hv::String& outputPath, uint64_t bitDepth,
        const hv::String& colorSpace);
    // A thread that asks the solvers of the pass for a fresh picture; the caller joins it.
    std::thread requestImage(const hv::String& passName);

    // Observers: each at most once, also registered with every solver and the space partition.
    void subscribe(DidodObserver* observer);
    void unsubscribe(DidodObserver* observer);
    void unsubscribeAll();
    void notifyEnd(const hv::String& passName);
    void notifyIdle();

private:
    void runForNamedSolvers(hv::String passName);
    void applyPriority();
    // Waits for the top-level build, reporting its progress; false when a newer start asked
    // for another build.
    bool waitForPartition();
    void postPartitionProgress(double progress);

    RenderQueue m_renderQueue;
    std::vector<std::unique_ptr<SolverOld>> m_solvers; // in pass order
    std::unique_ptr<Scene> m_scene;
    bool m_interactiveMode = false;
    bool m_interactiveModeChanged = false;
    mutable std::mutex m_modeMutex; // the two interactive flags
    std::atomic<bool> m_displayTransform {false};
    std::atomic<bool> m_outputsEnabled {true};
    mutable std::mutex m_filesReadMutex;
    std::vector<ReadFile> m_filesRead;
    bool m_partitionDirty = false;
    std::atomic<bool> m_imageRequestDone {false};
    std::vector<DidodObserver*> m_observers; // not owned
    mutable std::recursive_mutex m_observerMutex;
};

} // namespace hv::didod
