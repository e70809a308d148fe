#pragma once
// The renderer's observer: solvers, their observer fan-out and the render front object report
// through it. Every operation has an empty default, so an observer overrides what it needs.
// Called on the thread that raises the event; implementations are thread-safe.
#include "didod/core/observer/Progress.h"
#include "didod_sdk/image/Image.h"
#include "hv_core/text/String.h"

namespace hv::didod {

class DidodObserver {
public:
    virtual void onStart(hv::String /*pass*/) { }
    virtual void onStatus(hv::String /*source*/, hv::String /*text*/) { }
    virtual void onError(hv::String /*source*/, hv::String /*text*/) { }
    virtual void onProgress(hv::String /*pass*/, hv::didod_sdk::Progress /*progress*/) { }
    virtual void onImage(hv::String /*pass*/, hv::didod_sdk::Image /*image*/) { }
    virtual void onPauseRequest(hv::String /*pass*/) { }
    virtual void onStopRequest(hv::String /*pass*/) { }
    virtual void onAbortRequest(hv::String /*pass*/) { }
    virtual void onEnd(hv::String /*pass*/) { }
    virtual void onIdle() { }

protected:
    // Observers are never deleted through this interface.
    ~DidodObserver() = default;
};

} // namespace hv::didod
