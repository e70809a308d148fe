#include "didod_sdk/scene/UndoHistory.h"

#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

using interfaces::IOutput;

namespace {

class NodeAddedAction final : public Action {
public:
    explicit NodeAddedAction(INode* node) : node(hv::Ref<INode>::retain(node)) { }
    void undo(Scene* scene) override { scene->removeNode(undoAddMarker() + node.get()->id()); }
    void redo(Scene* scene) override { scene->restoreNode(redoAddMarker() + node.get()->id()); }
    hv::Ref<INode> node;
};

class NodeRemovedAction final : public Action {
public:
    explicit NodeRemovedAction(INode* node) : node(hv::Ref<INode>::retain(node)) { }
    void undo(Scene* scene) override { scene->restoreNode(undoRemoveMarker() + node.get()->id()); }
    void redo(Scene* scene) override { scene->removeNode(redoRemoveMarker() + node.get()->id()); }
    hv::Ref<INode> node;
};

class NodeRenamedAction final : public Action {
public:
    NodeRenamedAction(INode* node, const hv::String& previous)
        : node(hv::Ref<INode>::retain(node)), previousName(previous), newName(node->id())
    { }
    void undo(Scene* scene) override { scene->renameNode(node.get(), previousName); }
    void redo(Scene* scene) override { scene->renameNode(node.get(), newName); }
    hv::Ref<INode> node;
    hv::String previousName;
    hv::String newName;
};

// The input an action concerns: the one it holds while that is still in its tree, else
// the input its path names now (an element removed and added again is a new object).
IInput* live(Scene* scene, IInput* held, const hv::String& path)
{
    if (held && held->node()) return held;
    return path.isEmpty() ? nullptr : scene->parseInputPath(path);
}

class AttrChangeAction final : public Action {
public:
    AttrChangeAction(IInput* input, AttrValue&& now, AttrValue&& old)
        : owner(hv::Ref<INode>::retain(input->node())),
          input(hv::Ref<IInput>::retain(input)),
          newValue(std::move(now)),
          oldValue(std::move(old))
    { }
    void undo(Scene* scene) override { setInputValue(live(scene, input.get(), path), oldValue); }
    void redo(Scene* scene) override { setInputValue(live(scene, input.get(), path), newValue); }
    bool merge(Action* newer) override
    {
        if (!newer || newer->path != path) return false;
        if (const AttrValue* current = inputValue(input.get())) newValue = current->duplicate();
        return true;
    }
    hv::Ref<INode> owner; // keeps the node the input points back to alive
    hv::Ref<IInput> input;
    AttrValue newValue;
    AttrValue oldValue;
};

class ConnectAction final : public Action {
public:
    ConnectAction(IInput* input, IOutput* now, IOutput* before)
        : owner(hv::Ref<INode>::retain(input->node())),
          input(hv::Ref<IInput>::retain(input)),
          newOutput(hv::Ref<IOutput>::retain(now)),
          oldOutput(hv::Ref<IOutput>::retain(before))
    { }
    void undo(Scene* scene) override { connectTo(live(scene, input.get(), path), oldOutput.get()); }
    void redo(Scene* scene) override { connectTo(live(scene, input.get(), path), newOutput.get()); }
    static void connectTo(IInput* target, IOutput* output)
    {
        if (target) target->connect(output);
    }
    hv::Ref<INode> owner;
    hv::Ref<IInput> input;
    hv::Ref<IOutput> newOutput;
    hv::Ref<IOutput> oldOutput;
};

// An element appended to (or taken from the end of) an array input.
class ElementAction final : public Action {
public:
    ElementAction(IInput* element, bool added)
        : owner(hv::Ref<INode>::retain(element->node())),
          parent(hv::Ref<IInput>::retain(element->parent())),
          parentPath(element->parent()->path()),
          name(element->name()),
          added(added)
    {
        if (const AttrValue* v = inputValue(element)) value = v->duplicate();
    }
    void undo(Scene* scene) override { added ? take(scene) : put(scene); }
    void redo(Scene* scene) override { added ? put(scene) : take(scene); }
    void take(Scene* scene)
    {
        if (IInput* array = live(scene, parent.get(), parentPath)) array->removeInput(name);
    }
    void put(Scene* scene)
    {
        IInput* array = live(scene, parent.get(), parentPath);
        IInput* element = array ? array->appendElement() : nullptr;
        if (element && !added) setInputValue(element, value);
    }
    hv::Ref<INode> owner;
    hv::Ref<IInput> parent;
    hv::String parentPath;
    hv::String name;
    bool added;
    AttrValue value;
};

hv::String inputDisplayText(IInput* input)
{
    hv::String text;
    if (INode* node = input->node()) text = node->label("auto");
    text += " : ";
    if (input->isArrayElement(AttrType::Null) && input->parent())
        text += input->parent()->label("auto") + input->name();
    else
        text += input->label("auto");
    return text;
}

hv::String outputDisplayText(IOutput* output)
{
    hv::String text;
    if (INode* node = output->node()) text = node->label("auto");
    return text + " : " + output->label("auto");
}

hv::String describeNode(const char* format, INode* node)
{
    return hv::String::format(format, node->type().buf(), node->displayName().buf());
}

} // namespace

UndoGroup::~UndoGroup()
{
    for (Action* action : actions) delete action;
}

void UndoGroup::add(Action* action, const hv::String& redo, const hv::String& undo)
{
    if (!action) {
        if (!redo.isEmpty()) redoDescription = redo;
        if (!undo.isEmpty()) undoDescription = undo;
        return;
    }
    if (!actions.empty() && actions.back()->merge(action)) {
        if (!redo.isEmpty()) redoDescription = redo;
        delete action;
        return;
    }
    if (!redo.isEmpty()) redoDescription = redo;
    if (!undo.isEmpty()) undoDescription = undo;
    actions.push_back(action);
}

UndoHistory::~UndoHistory()
{
    m_owner = nullptr;
    m_openGroup = nullptr;
    clearUndoList();
    clearRedoList();
}

std::recursive_mutex& UndoHistory::mutex() const { return m_owner->undoMutex(); }

bool UndoHistory::canUndo() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return !m_undoList.empty();
}

bool UndoHistory::canRedo() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return !m_redoList.empty();
}

unsigned long UndoHistory::undoCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return m_undoList.size();
}

unsigned long UndoHistory::redoCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    return m_redoList.size();
}

void UndoHistory::clearUndoList()
{
    std::unique_lock<std::recursive_mutex> lock;
    if (m_owner) lock = std::unique_lock<std::recursive_mutex>(mutex());
    // An open group stays: the operation that opened it still adds to it and closes it.
    std::vector<UndoGroup*> keep;
    for (UndoGroup* group : m_undoList) {
        if (group == m_openGroup)
            keep.push_back(group);
        else
            delete group;
    }
    m_undoList.swap(keep);
}

void UndoHistory::clearRedoList()
{
    std::unique_lock<std::recursive_mutex> lock;
    if (m_owner) lock = std::unique_lock<std::recursive_mutex>(mutex());
    for (UndoGroup* group : m_redoList) delete group;
    m_redoList.clear();
    m_redoList.shrink_to_fit();
}

void UndoHistory::setUndoLimit(long limit)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    m_limit.store(limit);
    if (limit < 0) return;
    while (m_undoList.size() > static_cast<unsigned long>(limit)) {
        UndoGroup* oldest = m_undoList.front();
        if (oldest == m_openGroup) break;
        delete oldest;
        m_undoList.erase(m_undoList.begin());
    }
}

hv::StringVector UndoHistory::undoList() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    hv::StringVector list;
    for (auto it = m_undoList.rbegin(); it != m_undoList.rend(); ++it)
        list.push_back(
            (*it)->undoDescription.isEmpty() ? hv::String("(no description)") : (*it)->undoDescription);
    return list;
}

hv::StringVector UndoHistory::redoList() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    hv::StringVector list;
    for (auto it = m_redoList.rbegin(); it != m_redoList.rend(); ++it)
        list.push_back(
            (*it)->redoDescription.isEmpty() ? hv::String("(no description)") : (*it)->redoDescription);
    return list;
}

int UndoHistory::pushUndoGroup()
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (m_enabled.load() == 0 || m_replaying.load() == 1) return m_depth.load();
    const int before = m_depth.fetch_add(1);
    if (before != 0) return before + 1;
    m_openGroup = new UndoGroup();
    m_undoList.push_back(m_openGroup);
    return 1;
}

int UndoHistory::popUndoGroup(const hv::String& redo, const hv::String& undo)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (m_enabled.load() == 0 || m_replaying.load() == 1) return m_depth.load();
    const int after = m_depth.fetch_sub(1) - 1;
    if (after != 0) return after;
    if (m_openGroup) {
        if (!m_openGroup->actions.empty()) {
            if (!redo.isEmpty()) m_openGroup->redoDescription = redo;
            if (!undo.isEmpty()) m_openGroup->undoDescription = undo;
        } else if (!m_undoList.empty() && m_undoList.back() == m_openGroup) {
            m_undoList.pop_back();
            delete m_openGroup;
        }
    }
    m_openGroup = nullptr;
    return 0;
}

bool UndoHistory::replay(bool backwards, unsigned long count)
{
    // Another thread's edits wait until the replay is over, and the replay sees no half-made
    // node or definition: the scene's locks in their order.
    std::lock_guard<std::recursive_mutex> defsLock(m_owner->defsMutex());
    std::lock_guard<std::recursive_mutex> nodesLock(m_owner->nodesMutex());
    std::lock_guard<std::recursive_mutex> lock(mutex());
    std::vector<UndoGroup*>& from = backwards ? m_undoList : m_redoList;
    std::vector<UndoGroup*>& to = backwards ? m_redoList : m_undoList;
    if (from.empty()) return false;
    if (m_openGroup) {
        // The open entry would move or vanish under the operation still adding to it.
        hv::logWarning(backwards ? "Cannot undo while an undo group is open."
                                 : "Cannot redo while an undo group is open.");
        return false;
    }
    unsigned long n = count ? count : from.size();
    Scene* owner = m_owner;
    owner->pushEventGroup();
    m_replaying.store(1);
    while (!from.empty()) {
        UndoGroup* group = from.back();
        from.pop_back();
        to.push_back(group);
        const auto held = hv::Ref<Scene>::retain(owner);
        if (backwards)
            for (auto it = group->actions.rbegin(); it != group->actions.rend(); ++it) (*it)->undo(owner);
        else
            for (Action* action : group->actions) action->redo(owner);
        if (--n == 0) break;
    }
    m_replaying.store(0);
    owner->popEventGroup();
    return true;
}

bool UndoHistory::mayRecord() const
{
    // The replay state is read under the mutex in pushAction: another thread's replay ends
    // before this thread's action is taken or dropped.
    return m_enabled.load() != 0 && m_limit.load() != 0;
}

bool UndoHistory::canRecord() const
{
    return m_enabled.load() != 0 && m_replaying.load() == 0 && m_limit.load() != 0;
}

void UndoHistory::pushAction(Action* action, const hv::String& redo, const hv::String& undo)
{
    std::lock_guard<std::recursive_mutex> lock(mutex());
    if (!canRecord()) {
        delete action;
        return;
    }
    clearRedoList();
    if (m_openGroup) {
        m_openGroup->add(action, redo, undo);
        return;
    }
    UndoGroup* group = new UndoGroup();
    group->add(action, redo, undo);
    m_undoList.push_back(group);
}

void UndoHistory::recordNodeAdded(INode* node)
{
    if (!mayRecord() || !node) return;
    pushAction(new NodeAddedAction(node), describeNode("Restore %s '%s'", node),
        describeNode("Remove %s '%s'", node));
}

void UndoHistory::recordNodeRemoved(INode* node)
{
    if (!mayRecord() || !node) return;
    pushAction(new NodeRemovedAction(node), describeNode("Remove %s '%s'", node),
        describeNode("Restore %s '%s'", node));
}

void UndoHistory::recordRename(INode* node, const hv::String& previousName)
{
    if (!mayRecord() || !node) return;
    const hv::String id = node->id();
    pushAction(new NodeRenamedAction(node, previousName),
        hv::String::format("Rename %s -> %s", previousName.buf(), id.buf()),
        hv::String::format("Rename %s -> %s", id.buf(), previousName.buf()));
}

void UndoHistory::recordConnect(IInput* input, IOutput* now, IOutput* before)
{
    if (!mayRecord() || !input) return;
    const hv::String inputText = inputDisplayText(input);
    const hv::String undo = before
        ? hv::String::format("%s -> %s", inputText.buf(), outputDisplayText(before).buf())
        : hv::String::format("Disconnect %s", inputText.buf());
    const hv::String redo = now
        ? hv::String::format("%s -> %s", inputText.buf(), outputDisplayText(now).buf())
        : hv::String::format("Disconnect %s", inputText.buf());
    Action* action = new ConnectAction(input, now, before);
    action->path = input->path();
    pushAction(action, redo, undo);
}

void UndoHistory::recordElement(IInput* input, bool added)
{
    if (!mayRecord() || !input) return;
    IInput* parent = input->parent();
    // Only the end of an array can be taken back and given again in the same place.
    if (!parent || !parent->isArray(AttrType::Null) || parent->inputCount() == 0
        || inputAt(parent, parent->inputCount() - 1) != input)
        return;
    const hv::String text = inputDisplayText(input);
    Action* action = new ElementAction(input, added);
    action->path = input->path();
    const hv::String add = hv::String::format("Add %s", text.buf());
    const hv::String remove = hv::String::format("Remove %s", text.buf());
    pushAction(action, added ? add : remove, added ? remove : add);
}

void UndoHistory::recordAttrChange(IInput* input, const AttrValue& oldValue)
{
    if (!mayRecord() || !input) return;
    if (IInput* parent = input->parent())
        if (parent->name() == "preview") return;
    if (input->isBuffer(hv::DataType::Null)) return;
    const AttrValue* current = inputValue(input);
    if (!current) return;
    const hv::String inputText = inputDisplayText(input);
    hv::String newText = input->desc();
    hv::String oldText = valueDisplayText(oldValue);
    if (!input->isRgba()) {
        const hv::String newLabel = enumLabel(input, newText);
        if (!newLabel.isEmpty()) newText = newLabel;
        const hv::String oldLabel = enumLabel(input, oldText);
        if (!oldLabel.isEmpty()) oldText = oldLabel;
    }
    Action* action = new AttrChangeAction(input, current->duplicate(), oldValue.duplicate());
    action->path = input->path();
    pushAction(action, hv::String::format("%s = %s", inputText.buf(), newText.buf()),
        hv::String::format("%s = %s", inputText.buf(), oldText.buf()));
}

} // namespace hv::didod_sdk::impl
