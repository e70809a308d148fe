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
    virtual void markDirty() const = 0;
    virtual void notifyInputAdded(interfaces::IInput* input) = 0;
    virtual void notifyInputRemoved(interfaces::IInput* input) = 0;
    virtual void notifyInputChanged(interfaces::IInput* input, const AttrValue& oldValue) = 0;
    virtual void notifyInputConnected(
        interfaces::IInput* input, interfaces::IOutput* now, interfaces::IOutput* before)
        = 0;
};

} // namespace hv::didod_sdk::impl
