#include "didod_sdk/scene/ReadRollback.h"

#include <cstdlib>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/scene/NodeBridge.h"

namespace hv::didod_sdk::impl {

namespace {

// Takes an input that leaves its tree out of every connection, its own and its children's.
void disconnectTree(Input* input)
{
    input->disconnect();
    const AttrValue& value = input->value();
    for (unsigned long i = 0; i < value.childCount(); ++i)
        if (auto* child = static_cast<Input*>(value.children()[i])) disconnectTree(child);
}

} // namespace

ReadRollback::ReadRollback(const std::vector<interfaces::INode*>& existing)
    : m_existing(existing.begin(), existing.end()), m_order(existing)
{ }

ReadRollback::~ReadRollback() = default;

ReadRollback::InputState ReadRollback::record(Input* input)
{
    InputState state;
    state.input = hv::Ref<Input>::retain(input);
    state.info = hv::Ref<AttrInfo>::retain(input->info());
    state.value = input->value().duplicate();
    state.output = hv::Ref<interfaces::IOutput>::retain(input->output());
    const AttrValue& value = input->value();
    state.children.reserve(value.childCount());
    for (unsigned long i = 0; i < value.childCount(); ++i)
        if (auto* child = static_cast<Input*>(value.children()[i])) state.children.push_back(record(child));
    return state;
}

void ReadRollback::touch(interfaces::INode* node)
{
    if (!node || !m_existing.count(node) || !m_recorded.insert(node).second) return;
    NodeState state;
    state.node = hv::Ref<interfaces::INode>::retain(node);
    state.outputCount = node->outputCount();
    state.inputs.reserve(node->inputCount());
    for (unsigned long i = 0; i < node->inputCount(); ++i)
        state.inputs.push_back(record(static_cast<Input*>(node->input(i))));
    m_nodes.push_back(std::move(state));
}

void ReadRollback::touchAll()
{
    for (interfaces::INode* node : m_order) touch(node);
}

void ReadRollback::restore(InputState& state)
{
    Input* input = state.input.get();
    const AttrValue& now = input->value();
    if (state.value.type() == AttrType::Array || state.value.type() == AttrType::Object) {
        std::unordered_set<Input*> kept;
        for (InputState& child : state.children) kept.insert(child.input.get());
        for (unsigned long i = 0; i < now.childCount(); ++i) {
            auto* child = static_cast<Input*>(now.children()[i]);
            if (child && !kept.count(child)) disconnectTree(child);
        }
        AttrValue value = state.value.duplicate();
        const unsigned long n = state.children.size();
        if (n > 0) {
            auto** kids = static_cast<interfaces::IInput**>(std::malloc(n * sizeof(interfaces::IInput*)));
            if (!kids) return;
            for (unsigned long i = 0; i < n; ++i) {
                kids[i] = state.children[i].input.get();
                kids[i]->incRef(); // the list's reference; the one it replaces goes with the old list
            }
            value.p.block.data = kids;
            value.p.block.count = n;
            value.p.block.byteSize = n * sizeof(interfaces::IInput*);
        }
        input->takeChildren(std::move(value));
        for (InputState& child : state.children) restore(child);
    } else {
        if (now.childCount() > 0)
            for (unsigned long i = 0; i < now.childCount(); ++i)
                if (auto* child = static_cast<Input*>(now.children()[i])) disconnectTree(child);
        input->takeChildren(state.value.duplicate());
    }
    input->setAttrInfo(state.info.get());
    if (input->output() != state.output.get()) {
        if (state.output)
            input->connect(state.output.get());
        else
            input->disconnect();
    }
}

void ReadRollback::restore()
{
    for (NodeState& state : m_nodes) {
        interfaces::INode* node = state.node.get();
        // Inputs the read added to the node go; the recorded ones stay and get their state back.
        std::unordered_set<interfaces::IInput*> kept;
        for (InputState& input : state.inputs) kept.insert(input.input.get());
        for (unsigned long i = node->inputCount(); i-- > 0;)
            if (!kept.count(node->input(i))) node->removeInput(i);
        while (node->outputCount() > state.outputCount) node->removeLastOutput();
    }
    // Values and connections once every node holds its own inputs again.
    for (NodeState& state : m_nodes) {
        for (InputState& input : state.inputs) restore(input);
        nodeMarkChanged(state.node.get());
    }
}

} // namespace hv::didod_sdk::impl
