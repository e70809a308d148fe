#pragma once
// Receives a scene's change events; every handler does nothing by default.
// Subjects are passed as implementation pointers, valid during the call.
#include "didod_sdk/interfaces/GraphDecls.h"

namespace hv {
class String;
}

namespace hv::didod_sdk {

class SceneObserver {
public:
    virtual void onNodeAdded(impl::Node* /*node*/) {}
    virtual void onNodeRemoved(impl::Node* /*node*/) {}
    virtual void onNodeRenamed(impl::Node* /*node*/, const hv::String& /*previousName*/) {}
    virtual void onNodeConverted(impl::Node* /*oldNode*/, impl::Node* /*newNode*/) {}
    virtual void onInputAdded(impl::Input* /*input*/) {}
    virtual void onInputRemoved(impl::Input* /*input*/) {}
    virtual void onInputChanged(impl::Input* /*input*/) {}
    virtual void onInputConnected(impl::Input* /*input*/) {}
    virtual void onEventGroupBegin() {}
    virtual void onEventGroupEnd() {}
    virtual void onUndoGroupBegin() {}
    virtual void onUndoGroupEnd() {}
    virtual ~SceneObserver() = default;
};

// Progress reports of scene reading, writing, importing and serializing.
class SceneProgress {
public:
    virtual void progress(const hv::String& message, double fraction) = 0;
    virtual ~SceneProgress() = default;
};

} // namespace hv::didod_sdk
