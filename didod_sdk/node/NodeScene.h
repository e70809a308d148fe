#pragma once
// The scene as its nodes see it: the scene interface and the notices a node sends the scene it
// belongs to. The scene implements it; nodes hold their scene through it.
#include "didod_sdk/interfaces/IScene.h"

namespace hv::didod_sdk::impl {

class AttrValue;

class NodeScene : public interfaces::IScene {
public:
    // Nothing changed since the dirty state was last cleared.
    virtual bool isClean() const = 0;
    // A change of values or structure: dirty, and the kept scene hash is dropped.
    virtual void markDirty() const = 0;
    // A dirty mark that changes no value: the kept scene hash stays.
    virtual void markDirtyKeepingHash() const = 0;
    // A change the scene is not told of (the node's events are muted): only the kept hash goes.
    virtual void dropKeptHash() const = 0;
    // A change that leaves the values hashed and the dirty state alone (a meta input added or
    // removed): only the change stamp moves.
    virtual void noteChange() const = 0;
    virtual void notifyInputAdded(interfaces::IInput* input) = 0;
    virtual void notifyInputRemoved(interfaces::IInput* input) = 0;
    virtual void notifyInputChanged(interfaces::IInput* input, const AttrValue& oldValue) = 0;
    virtual void notifyInputConnected(
        interfaces::IInput* input, interfaces::IOutput* now, interfaces::IOutput* before)
        = 0;
};

} // namespace hv::didod_sdk::impl
