#include "didod_sdk/scene/NodeBridge.h"

#include "didod_sdk/node/Input.h"
#include "didod_sdk/graph/InputPath.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/interfaces/IAttrInfo.h"
#include "didod_sdk/interfaces/IEnumItem.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

namespace {

Node* asNode(INode* node) { return static_cast<Node*>(node); }

Input* asInput(IInput* input) { return static_cast<Input*>(input); }

template <class N>
concept Renamable = requires(N& n, hv::String s)
{
    n.setName(s);
};

} // namespace

void setNodeScene(INode* node, Scene* scene)
{
    if (node) asNode(node)->setScene(scene);
}

INode* newDefinitionNode(Scene* scene, const hv::String& type)
{
    Node* def = hv::newCounted<Node>(scene, type, type);
    hv::StringVector bases;
    bases.push_back("node");
    def->setKind(bases, false, false);
    def->createInput("name", AttrType::String);
    return def;
}

INode* instantiateNode(Scene* scene, INode* definition, const hv::String& name, bool shareDefaults)
{
    if (!definition) return nullptr;
    return Node::duplicate(asNode(definition), scene, name, shareDefaults);
}

namespace {

// Nodes are renamed through the node's own setter where the node class offers one.
template <class N>
bool renameNode(N* n, const hv::String& name)
{
    if constexpr (Renamable<N>) {
        n->setName(name);
        const N* c = n;
        for (unsigned long i = 0; i < n->inputCount(); ++i) static_cast<Input*>(c->input(i))->updatePath();
        for (unsigned long i = 0; i < n->outputCount(); ++i) static_cast<Output*>(c->output(i))->updatePath();
        return true;
    } else {
        (void)n;
        hv::logError("Cannot rename node to '%s': nodes cannot be renamed in this program yet.", name.buf());
        return false;
    }
}

} // namespace

bool setNodeName(INode* node, const hv::String& name) { return node && renameNode(asNode(node), name); }

void nodeNotifyRemoved(INode* node)
{
    if (node) asNode(node)->notifyRemoved();
}

void nodeMarkChanged(INode* node)
{
    if (node) asNode(node)->markChanged();
}

void nodeNotifyConverted(INode* oldNode, INode* newNode)
{
    if (oldNode) asNode(oldNode)->notifyConverted(asNode(newNode));
}

IInput* resolveNodeInputPath(INode* node, const hv::ds::Vector<InputPathPart>& parts)
{
    return node ? asNode(node)->resolveInputPath(parts) : nullptr;
}

const AttrValue* inputValue(IInput* input) { return input ? &asInput(input)->value() : nullptr; }

bool setInputValue(IInput* input, const AttrValue& value)
{
    return input && asInput(input)->setValue(value.duplicate());
}

hv::String valueDisplayText(const AttrValue& value) { return valueToDisplayText(value); }

interfaces::ILibInfo* newLibrary()
{
    return hv::newCounted<LibInfo>(); // starts with the creator's reference
}

bool loadLibrary(interfaces::ILibInfo* library, const hv::String& text, const hv::String& path)
{
    return library && static_cast<LibInfo*>(library)->loadLibrary(path, text);
}

hv::String enumLabel(IInput* input, const hv::String& valueText)
{
    interfaces::IAttrInfo* info = input ? input->attrInfo() : nullptr;
    if (!info || !info->isEnum()) return hv::String();
    interfaces::IEnumItem* item = info->findEnumItem(valueText);
    return item ? item->label("auto") : hv::String();
}

} // namespace hv::didod_sdk::impl
