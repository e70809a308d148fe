#pragma once
// Receives the change events of one node; every handler does nothing by default.
// Subjects are passed as handles (api/Handles.h), which an observer may keep. An observer that
// is destroyed while subscribed takes itself off its nodes first.
#include <mutex>
#include <vector>

#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv {
class String;
}

namespace hv::didod_sdk {

class Node;
class Input;

class NodeObserver {
public:
    NodeObserver() = default;
    NodeObserver(const NodeObserver&) = delete;
    NodeObserver& operator=(const NodeObserver&) = delete;
    virtual ~NodeObserver();

    virtual void onNodeRemoved() { }
    virtual void onNodeRenamed(const hv::String& /*name*/) { }
    virtual void onNodeConverted(const Node& /*replacement*/) { }
    virtual void onInputChanged(const Input& /*input*/) { }
    virtual void onInputConnected(const Input& /*input*/) { }

private:
    friend class impl::Node;
    std::mutex m_subjectsMutex;
    std::vector<impl::Node*> m_subjects; // nodes this observer is subscribed to
};

} // namespace hv::didod_sdk
