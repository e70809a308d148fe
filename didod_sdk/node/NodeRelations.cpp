// Node relations: the transform hierarchy, dependencies, hierarchy paths, file-path nodes,
// display names and labels, and the operations handed to the scene.
#include <algorithm>
#include <unordered_set>

#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringIO.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/graph/MeshCheck.h"
#include "didod_sdk/image/Svg.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/graph/PathIterator.h"
#include "didod_sdk/interfaces/IPath.h"
#include "didod_sdk/interfaces/IScene.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/SceneUndoGroup.h"

namespace hv::didod_sdk::impl {

namespace {

Node* storedNode(Input* in)
{
    interfaces::INode* n = nullptr;
    if (!in || in->type() != AttrType::Node) return nullptr;
    in->asNode(n, false, nullptr);
    return static_cast<Node*>(n);
}

Input* topInput(const Node* node, const char* name)
{
    for (unsigned long i = 0; i < node->inputCount(); ++i) {
        Input* in = node->input(i);
        if (in->name().compareNoCase(hv::String(name)) == 0) return in;
    }
    return nullptr;
}

void walkChildren(Input* children, long level, long depth, std::vector<interfaces::INode*>& list,
    std::unordered_set<Node*>& walked)
{
    if (!(depth < 0 || level <= depth) || !children
        || children->name().compareNoCase(hv::String("children")) != 0)
        return;
    for (unsigned long i = 0; i < children->inputCount(); ++i) {
        Node* n = storedNode(children->child(i));
        if (!n) continue;
        if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
        // Each subtree is walked once, so a cycle of "children" references ends.
        if (n->isTypeOf(hv::String("xform")) && walked.insert(n).second)
            walkChildren(topInput(n, "children"), level + 1, depth, list, walked);
    }
}

// Nodes in collection order; seen answers membership in constant time.
struct Collected {
    std::vector<Node*> list;
    NodeIndex seen;
};

// Depth first in the order of the inputs (then, when asked, of the outputs' readers), with an
// explicit stack: a deep chain of dependencies cannot exhaust the call stack. A task is a node to
// collect or an input to visit; a task's subtasks are pushed in reverse so that they run in order.
void collect(const Node* start, Collected& out, bool followOutputs)
{
    struct Task {
        const Node* node; // a node to collect, or null for an input to visit
        Input* input;
    };
    std::vector<Task> stack {{start, nullptr}};
    std::vector<Task> next;
    while (!stack.empty()) {
        const Task task = stack.back();
        stack.pop_back();
        next.clear();
        if (task.node) {
            const Node* node = task.node;
            if (out.seen.find(node) >= 0) continue;
            out.seen.insert(node, out.list.size());
            out.list.push_back(const_cast<Node*>(node));
            // An input not made yet holds no node and no connection.
            for (unsigned long i = 0; i < node->inputCount(); ++i)
                if (!node->inputIsDeferred(i)) next.push_back({nullptr, node->input(i)});
            if (followOutputs)
                for (unsigned long i = 0; i < node->outputCount(); ++i) {
                    interfaces::IOutput* o = node->output(i);
                    for (unsigned long k = 0; k < o->inputCount(); ++k)
                        if (interfaces::IInput* in = o->input(k))
                            if (const Node* reader = static_cast<Node*>(in->node()))
                                next.push_back({reader, nullptr});
                }
        } else if (Input* in = task.input) {
            if (in->type() == AttrType::Node) {
                if (const Node* stored = storedNode(in)) next.push_back({stored, nullptr});
            } else if (in->type() == AttrType::Array || in->type() == AttrType::Object) {
                for (unsigned long i = 0; i < in->inputCount(); ++i) next.push_back({nullptr, in->child(i)});
            }
            if (interfaces::IOutput* o = in->output())
                if (const Node* source = static_cast<Node*>(o->node())) next.push_back({source, nullptr});
        }
        stack.insert(stack.end(), next.rbegin(), next.rend());
    }
}

} // namespace

void Node::collectDependencies(std::vector<Node*>& out, bool followOutputs) const
{
    Collected all;
    collect(this, all, followOutputs);
    for (Node* n : all.list)
        if (n != this) out.push_back(n);
}

interfaces::INodeIterator* Node::dependencies(bool ordered, bool followOutputs) const
{
    if (ordered && !followOutputs)
        return hv::newCounted<NodeIterator>(orderedDependenciesOf(const_cast<Node*>(this)), false, false);
    std::vector<Node*> deps;
    collectDependencies(deps, followOutputs);
    std::vector<interfaces::INode*> list(deps.begin(), deps.end());
    return hv::newCounted<NodeIterator>(list, ordered, false);
}

interfaces::INodeIterator* Node::children(long depth) const
{
    std::vector<interfaces::INode*> list;
    std::unordered_set<Node*> walked;
    walked.insert(const_cast<Node*>(this));
    if (isTypeOf(hv::String("xform"))) walkChildren(topInput(this, "children"), 0, depth, list, walked);
    return hv::newCounted<NodeIterator>(list, false, false);
}

long Node::indexIn(interfaces::INode* p) const
{
    if (!p) return -5;
    if (p == this) return -6;
    Input* children = topInput(static_cast<Node*>(p), "children");
    if (!children) return -4;
    if (!children->isArray(AttrType::Null)) return -3;
    if (children->arrayType() != AttrType::Node) return -2;
    for (unsigned long i = 0; i < children->inputCount(); ++i)
        if (storedNode(children->child(i)) == this) return static_cast<long>(i);
    return -1;
}

bool Node::parentTo(interfaces::INode* p)
{
    if (indexIn(p) != -1) return false;
    Input* e = topInput(static_cast<Node*>(p), "children")->appendElement();
    return e && e->setNode(this);
}

bool Node::unparentFrom(interfaces::INode* p)
{
    long i = indexIn(p);
    if (i < 0) return false;
    return topInput(static_cast<Node*>(p), "children")
        ->child(static_cast<unsigned long>(i))
        ->setNode(nullptr);
}

interfaces::IPathIterator* Node::paths(hv::StringVector kinds, bool visibleOnly) const
{
    return hv::newCounted<PathIterator>(const_cast<Node*>(this), kinds, visibleOnly, false);
}

interfaces::IPathIterator* Node::paths(hv::String kind, bool visibleOnly) const
{
    hv::StringVector kinds;
    if (!kind.isEmpty()) kinds.push_back(kind);
    return paths(kinds, visibleOnly);
}

interfaces::IPathIterator* Node::pathsTo(interfaces::INode* target, bool visibleOnly) const
{
    return target ? hv::newCounted<PathIterator>(const_cast<Node*>(this), target, visibleOnly, false)
                  : nullptr;
}

interfaces::IPathIterator* Node::pathsTo(hv::String name, bool visibleOnly) const
{
    interfaces::INode* target = m_scene ? m_scene->findNode(name) : nullptr;
    return pathsTo(target, visibleOnly);
}

interfaces::IPath* Node::firstPathTo(interfaces::INode* target, bool visibleOnly) const
{
    if (!target) return nullptr;
    const auto it = hv::Ref<PathIterator>::adopt(
        hv::newCounted<PathIterator>(const_cast<Node*>(this), target, visibleOnly, true));
    // The caller's reference outlives the iterator's.
    return hv::Ref<interfaces::IPath>::retain(it->first()).release();
}

interfaces::IPath* Node::firstPathTo(hv::String name, bool visibleOnly) const
{
    interfaces::INode* target = m_scene ? m_scene->findNode(name) : nullptr;
    return firstPathTo(target, visibleOnly);
}

// ---- File-path nodes ---------------------------------------------------------------------

bool Node::isPath() const
{
    return hasInput(hv::String("dir"), AttrType::String) && hasInput(hv::String("file"), AttrType::String)
        && hasInput(hv::String("ext"), AttrType::String);
}

hv::String Node::asPath() const
{
    if (!isPath()) {
        hv::logError("Cannot read node '%s' as a path.", m_name.buf());
        return hv::String();
    }
    hv::String dir, file, ext;
    if (!topInput(this, "dir")->asString(dir, true, nullptr)
        || !topInput(this, "file")->asString(file, true, nullptr)
        || !topInput(this, "ext")->asString(ext, true, nullptr))
        return hv::String();
    if (file.isEmpty()) return hv::String();
    if (!ext.isEmpty() && !ext.startsWith(hv::String("."))) ext = hv::String(".") + ext;
    hv::StringVector parts;
    parts.push_back(dir);
    parts.push_back(file + ext);
    return hv::Path::join(parts);
}

bool Node::setPath(hv::String path)
{
    hv::String dir = hv::Path::dir(path, false);
    hv::String ext = hv::Path::ext(path, true);
    hv::String file = hv::Path::file(path, false, false);
    return setPath(dir, file, ext);
}

bool Node::setPath(hv::String dir, hv::String file, hv::String ext)
{
    if (!isPath()) return false;
    if (!ext.isEmpty() && !ext.startsWith(hv::String("."))) ext = hv::String(".") + ext;
    if (file.isEmpty()) ext = hv::String();
    Input* d = topInput(this, "dir");
    Input* f = topInput(this, "file");
    Input* e = topInput(this, "ext");
    hv::String cd, cf, ce;
    d->asString(cd, false, nullptr);
    f->asString(cf, false, nullptr);
    e->asString(ce, false, nullptr);
    if (cd == dir && cf == file && ce == ext) return true;
    hv::String newName = file.isEmpty() ? hv::String() : file + ext;
    hv::String oldName = cf.isEmpty() ? hv::String() : cf + ce;
    if (m_scene) {
        m_scene->pushUndoGroup();
        m_scene->pushEventGroup();
    }
    bool ok = d->setString(dir) && f->setString(file) && e->setString(ext);
    if (m_scene) {
        m_scene->popEventGroup();
        hv::String lbl = label(hv::String("auto"));
        m_scene->popUndoGroup(hv::String::format("%s = %s", lbl.buf(), newName.buf()),
            hv::String::format("%s = %s", lbl.buf(), oldName.buf()));
    }
    return ok;
}

hv::String Node::displayName() const
{
    if (hasInput(hv::String("name"), AttrType::String)) {
        hv::String text;
        if (topInput(this, "name")->asString(text, true, nullptr)) {
            text = text.trim(true, true);
            if (!text.isEmpty()) return text;
        }
    }
    if (isTypeOf(hv::String("path"))) {
        hv::String p = asPath();
        if (!hv::Path::file(p, false, false).isEmpty()) return hv::Path::file(p, false, true);
    }
    return m_name;
}

hv::String Node::label(hv::String lang) const
{
    hv::String l = m_kind->labels.get(lang);
    return (l.isEmpty() ? displayName() : l).titleCased(true);
}

bool Node::dirty(bool deep)
{
    if (m_dirty) return true;
    if (sceneIsClean() || !deep) return false;
    std::vector<Node*> deps;
    collectDependencies(deps, false);
    for (Node* n : deps)
        if (n->dirty(false)) {
            m_dirty = true;
            return true;
        }
    return false;
}

// ---- Operations the scene and other services carry out ---------------------------------------

interfaces::INode* Node::clone(bool flag) { return m_scene ? m_scene->cloneNode(this, flag, true) : nullptr; }

interfaces::INode* Node::convertTo(hv::String type)
{
    return m_scene ? m_scene->convertNode(this, type) : nullptr;
}

hv::String Node::checkMesh() const { return checkMeshMessage(const_cast<Node*>(this)); }

interfaces::ISvg* Node::renderSvg(int width, int height, unsigned int bg, bool bgr) const
{
    auto* image = new Svg();
    image->incRef();
    image->render(width, height, svgIcon(false), bg, bgr);
    return image;
}

} // namespace hv::didod_sdk::impl
