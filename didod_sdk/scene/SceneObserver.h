#pragma once
// Receives a scene's change events; every handler does nothing by default.
// Subjects are passed as handles (api/Handles.h), which an observer may keep.
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv {
class String;
}

namespace hv::didod_sdk {

class Node;
class Input;

class SceneObserver {
public:
    virtual void onNodeAdded(const Node& /*node*/) { }
    virtual void onNodeRemoved(const Node& /*node*/) { }
    virtual void onNodeRenamed(const Node& /*node*/, const hv::String& /*previousName*/) { }
    virtual void onNodeConverted(const Node& /*oldNode*/, const Node& /*newNode*/) { }
    virtual void onInputAdded(const Input& /*input*/) { }
    virtual void onInputRemoved(const Input& /*input*/) { }
    virtual void onInputChanged(const Input& /*input*/) { }
    virtual void onInputConnected(const Input& /*input*/) { }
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
