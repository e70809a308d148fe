// Node attribute paths, the meta input, modifier stashes and removal of inputs and outputs.
#include <algorithm>

#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/graph/InputPath.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/interfaces/IScene.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/SceneUndoGroup.h"

namespace hv::didod_sdk::impl {

namespace {
// Resolving a path appends at most this many elements past an array's end.
constexpr long kMaxPathGrowth = 1024;
} // namespace

Input* Node::meta()
{
    if (Input* m = findMetaInput()) return m;
    return createInput(hv::String("_meta"), AttrType::Object);
}

Input* Node::findMetaInput() const
{
    Input* found = m_metaInput.load(std::memory_order_acquire);
    if (found == metaUnknown()) {
        found = nullptr;
        // An input not made yet is never a meta input, the Object this asks for.
        if (const long i = indexOfInputNamed("_meta", 5);
            i >= 0 && !inputIsDeferred(static_cast<unsigned long>(i)))
            found = slotAt(static_cast<unsigned long>(i));
        m_metaInput.store(found, std::memory_order_release);
    }
    return found && found->type() == AttrType::Object ? found : nullptr;
}

Input* Node::parseInputPath(hv::String path)
{
    if (path.isEmpty()) return nullptr;
    hv::String first = path.toFirst('.');
    if (!first.isEmpty() && (m_kind->type == first || m_kind->bases.contains(first, true))) {
        // Only the leading kind is the node: later parts of the same text are input names.
        hv::String head = first + ".";
        if (path.startsWith(head)) path = m_name + "." + path.substring(head.len());
    }
    hv::String nameDot = m_name + ".";
    if (!path.startsWith(nameDot, true)) path = nameDot + path;
    return resolveInputPath(splitInputPath(path));
}

Input* Node::resolveInputPath(const hv::ds::Vector<InputPathPart>& parts)
{
    if (parts.size == 0) return nullptr;
    unsigned long start = 0;
    if (parts.data[0].name.compareNoCase(m_name) == 0)
        start = 1;
    else if (!hasInput(parts.data[0].name, AttrType::Null))
        return nullptr;
    Input* current = nullptr;
    for (unsigned long i = start; i < parts.size; ++i) {
        const InputPathPart& part = parts.data[i];
        if (part.index == InputPathPart::NoIndex) {
            if (!current) {
                if (!hasInput(part.name, AttrType::Null)) return nullptr;
                current = input(part.name);
            } else {
                if (!current->hasInput(part.name, AttrType::Null)) return nullptr;
                current = static_cast<Input*>(current->input(part.name));
            }
        } else if (part.index >= 0) {
            if (!current || !current->isArray(AttrType::Null)) return nullptr;
            // Growing an array through a path is bounded: a far index fails, it never allocates.
            if (part.index >= static_cast<long>(current->inputCount()) + kMaxPathGrowth) {
                hv::logError("Invalid element index in path: %s", part.name.buf());
                return nullptr;
            }
            while (static_cast<long>(current->inputCount()) <= part.index)
                if (!current->appendElement()) return nullptr;
            current = current->child(static_cast<unsigned long>(part.index));
        } else if (part.index == InputPathPart::AnyIndex) {
            if (!current || !current->isArray(AttrType::Null)) return nullptr;
            current = current->appendElement();
        } else
            return nullptr; // an unreadable index names no element
        if (!current) return nullptr;
    }
    return current;
}

namespace {
void stashNamed(Input* in, const hv::StringVector& names, bool restore)
{
    if (names.contains(in->name(), true)) {
        interfaces::IInputContainer* container = in->parent()
            ? static_cast<interfaces::IInputContainer*>(in->parent())
            : static_cast<interfaces::IInputContainer*>(in->ownerNode());
        const hv::String stash = in->name() + "_stash";
        if (restore && container && container->hasInput(stash, in->type()))
            in->set(static_cast<Input*>(container->input(stash)));
        else
            in->stashValue();
    }
    if (in->type() == AttrType::Array || in->type() == AttrType::Object)
        for (unsigned long i = 0; i < in->inputCount(); ++i) stashNamed(in->child(i), names, restore);
}
} // namespace

hv::StringVector Node::modifiedInputNames() const
{
    hv::StringVector names;
    if (!hasInput(hv::String("modifiers"), AttrType::Null)) return names;
    Input* modifiers = inputNamed(hv::String("modifiers"));
    for (unsigned long i = 0; i < modifiers->inputCount(); ++i) {
        interfaces::INode* n = nullptr;
        Input* e = modifiers->child(i);
        if (e->type() != AttrType::Node || !e->asNode(n, false, nullptr) || !n) continue;
        Node* m = static_cast<Node*>(n);
        if (!m->isTypeOf(hv::String("modifier"))) continue;
        hv::String list;
        m->input(hv::String("modifies"))->asString(list, false, nullptr);
        hv::StringVector pieces = list.split(',', true);
        for (unsigned long k = 0; k < pieces.size(); ++k) {
            hv::String piece = pieces[k].trim(true, true);
            if (!piece.isEmpty() && !names.contains(piece, true)) names.push_back(piece);
        }
    }
    return names;
}

void Node::stashModifiedInputs()
{
    const hv::StringVector names = modifiedInputNames();
    if (names.empty()) return;
    ownAllInputs();
    const std::vector<Input*> top(m_inputs.begin(), m_inputs.end());
    for (Input* in : top) stashNamed(in, names, false);
}

void Node::restoreModifiedInputs()
{
    const hv::StringVector names = modifiedInputNames();
    if (names.empty()) return;
    ownAllInputs();
    const std::vector<Input*> top(m_inputs.begin(), m_inputs.end());
    for (Input* in : top) stashNamed(in, names, true);
}

bool Node::removeInput(unsigned long index)
{
    Input* in = static_cast<const Node*>(this)->input(index);
    if (!in) return false;
    m_dirty = true;
    m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), in), m_inputs.end());
    forgetMetaInput();
    notifyInputRemoved(in);
    // No output keeps a connection to an input of a node it has left.
    in->detach();
    in->decRef();
    return true;
}

bool Node::removeInput(hv::String name)
{
    Input* in = inputNamed(name);
    if (!in) return false;
    return removeInput(static_cast<unsigned long>(indexOfInput(in)));
}

bool Node::removeLastInput() { return m_inputs.empty() ? false : removeInput(m_inputs.size() - 1); }

bool Node::clearInputs()
{
    while (!m_inputs.empty())
        if (!removeInput(0ul)) return false;
    return true;
}

bool Node::removeOutput(unsigned long index)
{
    interfaces::IOutput* found = static_cast<const Node*>(this)->output(index);
    if (!found) return false;
    Output* o = static_cast<Output*>(found);
    m_dirty = true;
    OutputList& outputs = outputList();
    outputs.erase(std::remove(outputs.begin(), outputs.end(), o), outputs.end());
    m_sharedOutputs.reset(); // copies made from now on get the changed set
    if (!mutedChange() && m_scene) {
        SceneUndoGroup group;
        if (m_scene->undoEnabled() && !m_scene->inUndoGroup())
            group.open(m_scene, hv::String(), hv::String());
        notifyOutputRemoved(o);
    }
    o->decRef();
    return true;
}

bool Node::removeOutput(hv::String name)
{
    Output* o = outputNamed(name);
    if (!o) {
        hv::logError(
            "Output '%s' not found in '%s' node '%s'.", name.buf(), m_kind->type.buf(), m_name.buf());
        return false;
    }
    return removeOutput(static_cast<unsigned long>(indexOfOutput(o)));
}

bool Node::removeLastOutput() { return outputCount() ? removeOutput(outputCount() - 1) : false; }

bool Node::clearOutputs()
{
    while (outputCount())
        if (!removeOutput(0ul)) return false;
    return true;
}

} // namespace hv::didod_sdk::impl
