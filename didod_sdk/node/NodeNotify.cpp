// Node observers and change notifications: node first, then scene, inside an undo group.
#include <algorithm>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"
#include "didod_sdk/node/SceneUndoGroup.h"

namespace hv::didod_sdk {

NodeObserver::~NodeObserver()
{
    std::vector<impl::Node*> subjects;
    {
        std::lock_guard<std::mutex> lock(m_subjectsMutex);
        subjects = m_subjects;
    }
    for (impl::Node* node : subjects) node->unsubscribe(this);
}

} // namespace hv::didod_sdk

namespace hv::didod_sdk::impl {

void Node::forgetSubject(NodeObserver* observer, Node* node)
{
    std::lock_guard<std::mutex> lock(observer->m_subjectsMutex);
    auto& s = observer->m_subjects;
    s.erase(std::remove(s.begin(), s.end(), node), s.end());
}

Node::Extras& Node::extras() const
{
    if (Extras* e = m_extras.load(std::memory_order_acquire)) return *e;
    auto* made = new Extras();
    Extras* expected = nullptr;
    if (m_extras.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
    delete made; // another thread made it first
    return *expected;
}

// The observer mutex keeps the list and the observers' subject lists in step; calls run with
// neither held (hv::ObserverList), and a removal waits for other threads' calls after releasing it.
bool Node::subscribe(NodeObserver* observer)
{
    Watch& w = watch();
    std::lock_guard<std::recursive_mutex> lock(w.mutex);
    if (!w.observers.add(observer)) return false;
    std::lock_guard<std::mutex> subjectsLock(observer->m_subjectsMutex);
    observer->m_subjects.push_back(this);
    return true;
}

bool Node::unsubscribe(NodeObserver* observer)
{
    Watch* w = watchIfMade();
    if (!w) return false;
    bool removed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(w->mutex);
        removed = w->observers.erase(observer);
        if (removed) forgetSubject(observer, this);
    }
    w->observers.awaitCalls(observer);
    return removed;
}

bool Node::unsubscribeAll()
{
    Watch* w = watchIfMade();
    if (!w) return false;
    std::vector<NodeObserver*> taken;
    bool any = false;
    {
        std::lock_guard<std::recursive_mutex> lock(w->mutex);
        any = w->observers.eraseAll(&taken);
        for (NodeObserver* o : taken) forgetSubject(o, this);
    }
    w->observers.awaitCalls(nullptr);
    return any;
}

template <typename Event>
void Node::callObservers(Event event)
{
    if (m_eventsMuted) return;
    if (Watch* w = watchIfMade()) w->observers.forEach(event);
}

bool Node::sceneIsClean() const { return m_scene && m_scene->isClean(); }

void Node::setDirty(bool dirty)
{
    m_dirty = dirty;
    if (dirty && m_scene) m_scene->markDirtyKeepingHash();
}

void Node::markChanged()
{
    m_dirty = true;
    if (m_scene) m_scene->markDirty();
}

// A muted node's change reaches its scene later, if at all, as a dirty mark; the values the kept
// hash was made of are gone now, so the hash goes at once.
bool Node::mutedChange() const
{
    if (!m_eventsMuted) return false;
    if (m_scene) m_scene->dropKeptHash();
    return true;
}

namespace {
// The undo group of one notification: made when the scene records undo and none is open.
void openGroupFor(SceneUndoGroup& group, interfaces::IScene* scene)
{
    if (scene && scene->undoEnabled() && !scene->inUndoGroup()) group.open(scene, hv::String(), hv::String());
}
} // namespace

void Node::notifyRemoved()
{
    m_dirty = true;
    if (mutedChange()) return;
    SceneUndoGroup group;
    openGroupFor(group, m_scene);
    callObservers([](NodeObserver* o) { o->onNodeRemoved(); });
}

void Node::notifyConverted(Node* replacement)
{
    m_dirty = true;
    if (mutedChange()) return;
    SceneUndoGroup group;
    openGroupFor(group, m_scene);
    const hv::didod_sdk::Node handle(replacement);
    callObservers([&](NodeObserver* o) { o->onNodeConverted(handle); });
}

void Node::notifyRenamed(const hv::String& name)
{
    m_dirty = true;
    if (mutedChange()) return;
    SceneUndoGroup group;
    openGroupFor(group, m_scene);
    callObservers([&](NodeObserver* o) { o->onNodeRenamed(name); });
}

void Node::notifyInputAdded(Input* input)
{
    m_dirty = true;
    if (mutedChange()) return;
    if (input->isMeta()) {
        if (m_scene) m_scene->noteChange();
        return;
    }
    SceneUndoGroup group;
    openGroupFor(group, m_scene);
    if (m_scene) m_scene->notifyInputAdded(input);
}

void Node::notifyInputRemoved(Input* input)
{
    m_dirty = true;
    if (mutedChange()) return;
    if (input->isMeta()) {
        if (m_scene) m_scene->noteChange();
        return;
    }
    SceneUndoGroup group;
    openGroupFor(group, m_scene);
    if (m_scene) m_scene->notifyInputRemoved(input);
}

void Node::notifyInputChanged(Input* input, const AttrValue& previous)
{
    m_dirty = true;
    if (mutedChange()) return;
    SceneUndoGroup group;
    openGroupFor(group, m_scene);
    const hv::didod_sdk::Input handle(input);
    callObservers([&](NodeObserver* o) { o->onInputChanged(handle); });
    if (m_scene) m_scene->notifyInputChanged(input, previous);
    if (m_kind->changedProc && !m_changedGuard.exchange(true)) {
        m_kind->changedProc(input);
        m_changedGuard.store(false);
    }
}

void Node::notifyInputConnected(Input* input, Output* now, Output* before)
{
    m_dirty = true;
    if (mutedChange()) return;
    SceneUndoGroup group;
    openGroupFor(group, m_scene);
    const hv::didod_sdk::Input handle(input);
    callObservers([&](NodeObserver* o) { o->onInputConnected(handle); });
    if (m_scene) m_scene->notifyInputConnected(input, now, before);
}

void Node::notifyOutputAdded(Output*)
{
    m_dirty = true;
    if (mutedChange()) return;
    if (m_scene) m_scene->markDirty();
}

void Node::notifyOutputRemoved(Output*)
{
    m_dirty = true;
    if (mutedChange()) return;
    if (m_scene) m_scene->markDirty();
}

} // namespace hv::didod_sdk::impl
