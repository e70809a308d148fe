// Node conversion: the scene call and the input copying it does.
#include "didod_sdk/edit/NodeConversion.h"

#include "didod_sdk/edit/MaterialConversion.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/scene/Replace.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

namespace {

// Inputs that a conversion never carries over.
const hv::StringVector& conversionSkipList()
{
    static const hv::StringVector list {"preview"};
    return list;
}

bool hasChildren(AttrType type) { return type == AttrType::Array || type == AttrType::Object; }

// A child of target like the given one, made when target can hold it: a new input of an
// object, or elements appended to an array up to the given element's position.
void createChildLike(hv::didod_sdk::Input target, const hv::didod_sdk::Input& like, unsigned long index)
{
    if (target.type() == AttrType::Object) {
        if (like.type() == AttrType::Array)
            target.createArray(like.name(), like.arrayType());
        else
            target.createInput(like.name(), like.type());
        return;
    }
    while (target.inputCount() <= index)
        if (target.appendElement().isNullHandle()) return;
}

} // namespace

void copyInputTree(hv::didod_sdk::Input source, hv::didod_sdk::Input target, bool createMissing)
{
    if (source.isNullHandle() || target.isNullHandle()) return;
    const hv::StringVector& skip = conversionSkipList();
    for (unsigned long i = 0; i < skip.size(); ++i)
        if (source.name() == skip[i]) return;
    if (typesCompatible(source.type(), target.type())) {
        target |= source.output();
        target.set(source);
    }
    if (!hasChildren(target.type())) return;
    for (unsigned long i = 0; i < source.inputCount(); ++i) {
        const hv::didod_sdk::Input child = source.input(i);
        if (child.isNullHandle()) continue;
        if (createMissing && !target.hasInput(child.name(), AttrType::Null))
            createChildLike(target, child, i);
        if (target.hasInput(child.name(), AttrType::Null))
            copyInputTree(child, target.input(child.name()), createMissing);
    }
}

void copyMatchingInputs(hv::didod_sdk::Node oldNode, hv::didod_sdk::Node newNode)
{
    if (oldNode.isNullHandle() || newNode.isNullHandle()) return;
    const hv::didod_sdk::Node oldDef = oldNode.scene(false).findDef(oldNode.type());
    const hv::didod_sdk::Node newDef = newNode.scene(false).findDef(newNode.type());
    for (unsigned long i = 0; i < oldNode.inputCount(); ++i) {
        const hv::didod_sdk::Input input = oldNode.input(i);
        if (input.isNullHandle()) continue;
        const hv::String name = input.name();
        if (oldDef.hasInput(name, AttrType::Null) && !newDef.hasInput(name, AttrType::Null)) continue;
        if (!newNode.hasInput(name, AttrType::Null)) {
            if (input.type() == AttrType::Array)
                newNode.createArray(name, input.arrayType());
            else
                newNode.createInput(name, input.type());
        }
        if (newNode.hasInput(name, AttrType::Null)) copyInputTree(input, newNode.input(name), true);
    }
}

// The scene's conversion of a node to another type: a new node takes over its inputs, its
// consumers and, for materials, its look, in one undoable edit.
INode* Scene::convertNode(INode* node, hv::String type)
{
    if (!node) {
        hv::logError("Cannot convert null node to type '%s'.", type.buf());
        return nullptr;
    }
    if (node->type() == type) return node;
    auto* owner = static_cast<Scene*>(node->scene(false));
    if (!owner) {
        hv::logError("Cannot convert %s, as it has no parent scene.", node->name().buf());
        return nullptr;
    }
    if (owner != this) {
        hv::logError("Cannot convert %s from scene %llu in scene %llu.", node->name().buf(),
            static_cast<unsigned long long>(owner->id()), static_cast<unsigned long long>(m_id));
        return nullptr;
    }
    if (!findDef(type)) {
        hv::logError("Cannot convert %s to unknown node type '%s'.", node->name().buf(), type.buf());
        return nullptr;
    }
    openEditGroups();
    INode* replacement = createNode(type, hv::String(), hv::String());
    if (!replacement) {
        closeEditGroups(hv::String(), hv::String());
        return nullptr;
    }
    const auto held = hv::Ref<INode>::retain(node); // removeNode may drop the last other reference
    // The old node's input trees, then the consumers of the old node.
    copyMatchingInputs(hv::didod_sdk::Node(node), hv::didod_sdk::Node(replacement));
    moveOutputConnections(node, replacement);
    copyMatchingInputs(nodeListSnapshot(), node, replacement);
    convertMaterial(hv::didod_sdk::Node(node), hv::didod_sdk::Node(replacement));
    notifyNodeConverted(node, replacement);
    removeNode(node);
    INode* oldDef = findDef(node->type());
    INode* newDef = findDef(type);
    const hv::String newLabel = newDef ? newDef->label("auto") : type;
    const hv::String oldLabel = oldDef ? oldDef->label("auto") : node->type();
    closeEditGroups(hv::String::format("Convert %s to %s", node->displayName().buf(), newLabel.buf()),
        hv::String::format("Convert %s to %s", replacement->displayName().buf(), oldLabel.buf()));
    return replacement;
}

} // namespace hv::didod_sdk::impl
