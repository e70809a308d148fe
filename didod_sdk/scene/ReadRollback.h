#pragma once
// What a merge read may change in the nodes that were in the scene before it: each node's
// inputs as they were when the read first named the node, put back when the read fails.
#include <unordered_set>
#include <vector>

#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/base/RefCounted.h"

namespace hv::didod_sdk::impl {

class AttrInfo;
class Input;

class ReadRollback {
public:
    explicit ReadRollback(const std::vector<interfaces::INode*>& existing);
    ~ReadRollback();
    ReadRollback(const ReadRollback&) = delete;
    ReadRollback& operator=(const ReadRollback&) = delete;

    // Records the node the first time it is named; nodes the read made are not recorded.
    void touch(interfaces::INode* node);
    // Records every node that was there: a removal reaches the connections and the node
    // references of any node.
    void touchAll();
    // Puts every recorded node's inputs back: values, children, connections, descriptions.
    void restore();

private:
    struct InputState {
        hv::Ref<Input> input;
        hv::Ref<AttrInfo> info;
        AttrValue value; // a container's tag and element type; its children follow
        hv::Ref<interfaces::IOutput> output;
        std::vector<InputState> children;
    };
    struct NodeState {
        hv::Ref<interfaces::INode> node;
        std::vector<InputState> inputs;
        unsigned long outputCount = 0;
    };
    static InputState record(Input* input);
    static void restore(InputState& state);

    std::unordered_set<interfaces::INode*> m_existing;
    std::unordered_set<interfaces::INode*> m_recorded;
    std::vector<interfaces::INode*> m_order; // the nodes that were there, in the scene's order
    std::vector<NodeState> m_nodes;
};

} // namespace hv::didod_sdk::impl
