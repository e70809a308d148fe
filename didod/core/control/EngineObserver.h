#pragma once
// The engine's exported observer. Every handler has an empty default, so an observer overrides
// what it needs. The engine calls its observers from its own threads (solver control threads,
// the render queue's worker, its timers) and from the threads that call load, start and stop:
// implementations are thread-safe. Load and start events arrive with the engine's own lock
// held; an observer may call back into the engine from them on the same thread.
#include "didod/core/observer/Progress.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/image/Image.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

class EngineObserver {
public:
    // After a scene load succeeded, with the new scene.
    virtual void onSceneLoaded(Scene /*scene*/) { }
    // Before a scene load replaces the engine's scene, with the outgoing scene.
    virtual void onSceneUnloading(Scene /*scene*/) { }
    // When a start begins (also when it then fails).
    virtual void onEngineStarting() { }
    // A solver of the named pass started rendering.
    virtual void onRenderStart(hv::String /*pass*/) { }
    virtual void onStatus(hv::String /*pass*/, hv::String /*text*/) { }
    // A renderer error, or a start failure (empty pass name).
    virtual void onError(hv::String /*pass*/, hv::String /*text*/) { }
    virtual void onProgress(hv::String /*pass*/, Progress /*progress*/) { }
    // The latest picture of the pass. Its pixels point into the engine's buffers and are valid
    // only during the call: copy them inside it to keep them.
    virtual void onImage(hv::String /*pass*/, Image /*image*/) { }
    // A solver of the pass was asked to stop.
    virtual void onStopping(hv::String /*pass*/) { }
    // A solver of the pass ended; an empty name: the engine stopped its render (interactive
    // mode), or a start failed.
    virtual void onStopped(hv::String /*pass*/) { }
    // Periodically while the renderer or the engine waits for a long step: every 10 ms on the
    // thread that runs start while the top-level ray-tracing structure is built.
    virtual void onIdle() { }
    virtual ~EngineObserver() = default;
};

} // namespace hv::didod_sdk
