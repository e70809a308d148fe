#pragma once
// Receives a scene's change events; every handler does nothing by default.
// Subjects are passed as implementation pointers, valid during the call.
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv {
class String;
}

namespace hv::didod_sdk {

class SceneObserver {
public:
    virtual void onNodeAdded(interfaces::INode* /*node*/) { }
    virtual void onNodeRemoved(interfaces::INode* /*node*/) { }
    virtual void onNodeRenamed(interfaces::INode* /*node*/, const hv::String& /*previousName*/) { }
    virtual void onNodeConverted(interfaces::INode* /*oldNode*/, interfaces::INode* /*newNode*/) { }
    virtual void onInputAdded(interfaces::IInput* /*input*/) { }
    virtual void onInputRemoved(interfaces::IInput* /*input*/) { }
    virtual void onInputChanged(interfaces::IInput* /*input*/) { }
    virtual void onInputConnected(interfaces::IInput* /*input*/) { }
    virtual void onEventGroupBegin() { }
    virtual void onEventGroupEnd() { }
    virtual void onUndoGroupBegin() { }
    virtual void onUndoGroupEnd() { }
    virtual ~SceneObserver() = default;
};

// Progress reports of scene reading, writing, importing and serializing.
class SceneProgress {
public:
    virtual void progress(const hv::String& message, double fraction) = 0;
    virtual ~SceneProgress() = default;
};

} // namespace hv::didod_sdk
