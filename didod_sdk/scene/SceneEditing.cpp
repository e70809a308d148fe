// Creating and converting nodes. Cloning nodes and scenes belongs to the editing layer.
#include <algorithm>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/Replace.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

INode* Scene::createNode(hv::String type, hv::String requested, hv::String displayName)
{
    std::lock_guard<std::recursive_mutex> defsLock(m_defsMutex);
    std::lock_guard<std::recursive_mutex> nodesLock(m_nodesMutex);
    INode* def = findDef(type);
    if (!def)
        def = defineNode(type);
    if (!def)
        return nullptr;
    openEditGroups();
    bool illegal = false;
    hv::String name = requested;
    newNode(name, type, &illegal);
    INode* node = instantiateNode(this, def, name);
    if (!node) {
        unindexNodeName(name);
        closeEditGroups(hv::String(), hv::String());
        return nullptr;
    }
    m_nodeList.push_back(node);
    m_nodesByName[node->name()] = node;
    if (!displayName.isEmpty())
        node->setDisplayName(displayName);
    else if (illegal && !requested.isEmpty())
        node->setDisplayName(requested);
    notifyNodeAdded(node);
    closeEditGroups(hv::String(), hv::String());
    return node;
}

INode* Scene::convertNode(INode* node, hv::String type)
{
    if (!node || std::find(m_nodeList.begin(), m_nodeList.end(), node) == m_nodeList.end())
        return nullptr;
    openEditGroups();
    INode* replacement = createNode(type, node->name(), hv::String());
    if (!replacement) {
        closeEditGroups(hv::String(), hv::String());
        return nullptr;
    }
    node->incRef();
    // Values of inputs that both kinds have, then the consumers of the old node.
    for (unsigned long i = 0; i < node->inputCount(); ++i) {
        IInput* from = inputAt(node, i);
        if (!from || from->name() == "name")
            continue;
        if (replacement->hasInput(from->name(), from->type())) {
            IInput* to = childNamed(replacement, from->name());
            to->set(from);
            if (from->connected())
                to->connect(from->output());
        }
    }
    IInput* oldColor = convertMaterialColor(node);
    IInput* newColor = convertMaterialColor(replacement);
    if (oldColor && newColor && oldColor->name() != newColor->name()) {
        newColor->set(oldColor);
        if (oldColor->connected())
            newColor->connect(oldColor->output());
    }
    moveOutputConnections(node, replacement);
    copyMatchingInputs(nodeListSnapshot(), node, replacement);
    removeNode(node);
    notifyNodeConverted(node, replacement);
    closeEditGroups(hv::String::format("Convert %s to %s", node->name().buf(), type.buf()),
                    hv::String::format("Convert %s back to %s", replacement->name().buf(), node->type().buf()));
    node->decRef();
    return replacement;
}

INode* Scene::cloneNode(INode* node, bool, bool)
{
    (void)node;
    hv::logError("Cloning nodes is not built into this program yet.");
    return nullptr;
}

INode* Scene::cloneNode(hv::String name, bool a, bool b)
{
    return cloneNode(findNode(name), a, b);
}

hv::StringVector Scene::cloneNodes(hv::StringVector, bool, bool)
{
    hv::logError("Cloning nodes is not built into this program yet.");
    return hv::StringVector();
}

} // namespace hv::didod_sdk::impl
