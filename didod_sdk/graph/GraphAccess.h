#pragma once
// Small reads over the node and input interfaces that the graph and scene code share.
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

using interfaces::IInput;
using interfaces::IInputContainer;
using interfaces::INode;
using interfaces::IOutput;

// Element access by index; the const call keeps the index from being read as a name.
inline IInput* inputAt(const IInputContainer* container, unsigned long i)
{
    return container ? container->input(i) : nullptr;
}
inline IInput* inputAt(const INode* node, unsigned long i)
{
    return inputAt(static_cast<const IInputContainer*>(node), i);
}
inline IInput* inputAt(const IInput* input, unsigned long i)
{
    return inputAt(static_cast<const IInputContainer*>(input), i);
}
inline IOutput* outputAt(const INode* node, unsigned long i) { return node ? node->output(i) : nullptr; }

// The child of that name, or null; never creates one.
inline IInput* childNamed(IInputContainer* container, const hv::String& name)
{
    if (!container || !container->hasInput(name, AttrType::Null)) return nullptr;
    return container->input(name);
}
inline IInput* childNamed(INode* node, const hv::String& name)
{
    return childNamed(static_cast<IInputContainer*>(node), name);
}
inline IInput* childNamed(IInput* input, const hv::String& name)
{
    return childNamed(static_cast<IInputContainer*>(input), name);
}

// The node an input refers to, without evaluation; null when none or not a node input.
inline INode* storedNode(const IInput* input)
{
    INode* node = nullptr;
    if (!input || input->type() != AttrType::Node || !input->asNode(node, false, nullptr)) return nullptr;
    return node;
}

// The node whose output feeds the input, or null.
inline INode* sourceNode(const IInput* input)
{
    if (!input || !input->connected()) return nullptr;
    IOutput* output = input->output();
    return output ? output->node() : nullptr;
}

// asNode with evaluation: the connected or referenced node.
inline INode* inputNode(const IInput* input, bool evaluate)
{
    INode* node = nullptr;
    if (!input || !input->asNode(node, evaluate, nullptr)) return nullptr;
    return node;
}

inline bool inputString(const IInput* input, bool evaluate, hv::String& out)
{
    return input && input->asString(out, evaluate, nullptr);
}

inline hv::String inputText(const IInput* input, bool evaluate)
{
    hv::String s;
    if (!inputString(input, evaluate, s)) return hv::String();
    return s;
}

inline bool isContainer(const IInput* input)
{
    const AttrType t = input->type();
    return t == AttrType::Array || t == AttrType::Object;
}

} // namespace hv::didod_sdk::impl
