// Observers, events, event and undo groups, the dirty state, and the edit scopes.
#include <algorithm>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/scene/NodeBridge.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "didod_sdk/scene/SceneScopes.h"

namespace hv::didod_sdk::impl {

// ---- Observers -----------------------------------------------------------------------------

bool Scene::subscribe(SceneObserver* observer) { return m_observers.add(observer); }

// Returns once no other thread is calling the observer (hv::ObserverList).
bool Scene::unsubscribe(SceneObserver* observer) { return m_observers.remove(observer); }

bool Scene::unsubscribeAll() { return m_observers.removeAll(); }

void Scene::fanOut(const FanOut& call) const { m_observers.forEach(call); }

// ---- Events --------------------------------------------------------------------------------

void Scene::enableEvents()
{
    // An enable without a matching disable leaves the count at 0.
    long current = m_eventsDisabled.load();
    while (current > 0 && !m_eventsDisabled.compare_exchange_weak(current, current - 1)) { }
}

void Scene::disableEvents() { m_eventsDisabled.fetch_add(1); }

void Scene::pushEventGroup()
{
    if (m_eventGroupDepth.fetch_add(1) == 0) fanOut([](SceneObserver* o) { o->onEventGroupBegin(); });
}

void Scene::popEventGroup()
{
    if (m_eventGroupDepth.fetch_sub(1) - 1 == 0) fanOut([](SceneObserver* o) { o->onEventGroupEnd(); });
}

bool Scene::eventsSuppressed() const
{
    return m_eventsDisabled.load() > 0 || m_reading || m_parsing || m_defining;
}

void Scene::markDirty() const
{
    m_cachedHash.store(kInvalidHash);
    noteChange();
    m_dirty.store(true);
    m_clean.store(false);
}

void Scene::markDirtyKeepingHash() const
{
    m_dirty.store(true);
    m_clean.store(false);
}

bool Scene::isDirty() const
{
    if (m_clean.load()) return m_dirty.load();
    const auto deps = hv::Ref<INodeIterator>::adopt(stateDependencies(hv::StringVector(), false));
    bool dirty = false;
    for (INode* node = deps->first(); node; node = deps->next())
        if (node->dirty(true)) dirty = true;
    m_dirty.store(dirty);
    // The hash is left to its next caller: every value or structure change has dropped the
    // kept one, so hash() answers the same whenever it runs, and a copy that only renders (whose
    // preparation adds nodes) never pays for it.
    m_clean.store(true);
    return m_dirty.load();
}

// ---- Notifications -------------------------------------------------------------------------

void Scene::notifyNodeAdded(INode* node)
{
    markDirty();
    if (eventsSuppressed() || (m_observers.empty() && !undoEnabled())) return;
    const hv::didod_sdk::Node handle(node); // holds the node through the calls
    if (undoEnabled()) m_undo.recordNodeAdded(node);
    fanOut([&handle](SceneObserver* o) { o->onNodeAdded(handle); });
}

void Scene::notifyNodeRemoved(INode* node)
{
    markDirty();
    if (eventsSuppressed()) return;
    const hv::didod_sdk::Node handle(node);
    if (canRecordUndo()) m_undo.recordNodeRemoved(node);
    fanOut([&handle](SceneObserver* o) { o->onNodeRemoved(handle); });
}

void Scene::notifyNodeRenamed(INode* node, const hv::String& previousName)
{
    markDirty();
    if (eventsSuppressed()) return;
    const hv::didod_sdk::Node handle(node);
    if (undoEnabled()) m_undo.recordRename(node, previousName);
    fanOut([&handle, &previousName](SceneObserver* o) { o->onNodeRenamed(handle, previousName); });
}

void Scene::notifyNodeConverted(INode* oldNode, INode* newNode)
{
    markDirty();
    if (eventsSuppressed()) return;
    const hv::didod_sdk::Node oldHandle(oldNode);
    const hv::didod_sdk::Node newHandle(newNode);
    nodeNotifyConverted(oldNode, newNode);
    fanOut([&oldHandle, &newHandle](SceneObserver* o) { o->onNodeConverted(oldHandle, newHandle); });
}

void Scene::notifyInputAdded(IInput* input)
{
    markDirty();
    if (eventsSuppressed()) return;
    const hv::didod_sdk::Input handle(input);
    if (undoEnabled()) m_undo.recordElement(input, true);
    fanOut([&handle](SceneObserver* o) { o->onInputAdded(handle); });
}

void Scene::notifyInputRemoved(IInput* input)
{
    markDirty();
    if (eventsSuppressed()) return;
    const hv::didod_sdk::Input handle(input);
    if (undoEnabled()) m_undo.recordElement(input, false);
    fanOut([&handle](SceneObserver* o) { o->onInputRemoved(handle); });
}

void Scene::notifyInputChanged(IInput* input, const AttrValue& oldValue)
{
    markDirty();
    if (eventsSuppressed()) return;
    const hv::didod_sdk::Input handle(input);
    if (undoEnabled()) m_undo.recordAttrChange(input, oldValue);
    fanOut([&handle](SceneObserver* o) { o->onInputChanged(handle); });
}

void Scene::notifyInputConnected(IInput* input, IOutput* now, IOutput* before)
{
    markDirty();
    if (eventsSuppressed()) return;
    const hv::didod_sdk::Input handle(input);
    if (undoEnabled()) m_undo.recordConnect(input, now, before);
    fanOut([&handle](SceneObserver* o) { o->onInputConnected(handle); });
}

// ---- Undo groups ---------------------------------------------------------------------------

// The group events are raised after the undo mutex is released (see the lock order in Scene.h).
void Scene::pushUndoGroup()
{
    bool first = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_undoMutex);
        first = m_undo.pushUndoGroup() == 1;
    }
    if (first) fanOut([](SceneObserver* o) { o->onUndoGroupBegin(); });
}

void Scene::popUndoGroup(hv::String redoDescription, hv::String undoDescription)
{
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_undoMutex);
        last = m_undo.popUndoGroup(redoDescription, undoDescription) == 0;
    }
    if (last) fanOut([](SceneObserver* o) { o->onUndoGroupEnd(); });
}

bool Scene::inUndoGroup() const
{
    std::lock_guard<std::recursive_mutex> lock(m_undoMutex);
    return m_undo.inUndoGroup();
}

bool Scene::undo(unsigned long count) { return m_undo.undo(count); }

bool Scene::redo(unsigned long count) { return m_undo.redo(count); }

void Scene::openEditGroups()
{
    pushEventGroup();
    if (undoEnabled()) pushUndoGroup();
}

void Scene::closeEditGroups(const hv::String& redoDescription, const hv::String& undoDescription)
{
    if (undoEnabled()) popUndoGroup(redoDescription, undoDescription);
    popEventGroup();
}

void Scene::forEachStoredNode(const std::function<void(INode*)>& visitor)
{
    std::vector<std::vector<INode*>> lists;
    for (const auto& entry : m_removedNodes) lists.push_back(entry.second);
    for (const auto& list : lists)
        for (INode* node : list) visitor(node);
}

void Scene::clearUndo()
{
    SceneWalkLock lock(this);
    m_undo.clearUndoList();
    m_undo.clearRedoList();
    forEachStoredNode([](INode* node) { setNodeScene(node, nullptr); });
    forEachStoredNode([](INode* node) { node->decRef(); });
    m_removedNodes.clear();
}

// ---- Scopes --------------------------------------------------------------------------------

UndoScope::UndoScope(Scene* scene, const hv::String& redo, const hv::String& undo)
    : m_scene(hv::Ref<Scene>::retain(scene)), m_redo(redo), m_undo(undo)
{
    if (m_scene) m_scene->pushUndoGroup();
}

UndoScope::~UndoScope()
{
    if (m_scene) m_scene->popUndoGroup(m_redo, m_undo);
}

EventScope::EventScope(Scene* scene) : m_scene(hv::Ref<Scene>::retain(scene))
{
    if (m_scene) m_scene->pushEventGroup();
}

EventScope::~EventScope()
{
    if (m_scene) m_scene->popEventGroup();
}

DisableEvents::DisableEvents(Scene* scene) : m_scene(hv::Ref<Scene>::retain(scene))
{
    if (m_scene) m_scene->disableEvents();
}

DisableEvents::~DisableEvents()
{
    if (m_scene) m_scene->enableEvents();
}

ReadScope::ReadScope(Scene* scene) : m_scene(scene), m_version(0)
{
    if (m_scene) {
        m_time = m_scene->m_fileTime;
        m_version = m_scene->m_fileVersion;
        for (unsigned long i = 0; i < m_scene->m_fileComments.size(); ++i)
            m_comments.push_back(m_scene->m_fileComments[i]);
    }
}

ReadScope::~ReadScope()
{
    if (!m_armed || !m_scene) return;
    m_scene->setFileTime(m_time);
    m_scene->setFileVersion(m_version);
    m_scene->clearFileComments();
    for (unsigned long i = 0; i < m_comments.size(); ++i) m_scene->addFileComment(m_comments[i]);
}

LoadScope::LoadScope(Scene* scene) : m_scene(scene)
{
    if (!m_scene) return;
    m_undoWasEnabled = m_scene->undoEnabled();
    m_scene->m_undo.disableUndo();
    m_scene->m_eventsDisabled.fetch_add(1);
}

LoadScope::~LoadScope()
{
    if (!m_scene) return;
    if (m_undoWasEnabled) m_scene->m_undo.enableUndo();
    m_scene->m_eventsDisabled.fetch_sub(1);
}

EditScope::EditScope(Scene* scene, const hv::String& redo, const hv::String& undo)
    : m_scene(scene), m_nested(scene ? scene->isMerging() : true), m_redo(redo), m_undo(undo)
{
    if (!m_scene || m_nested) return;
    m_scene->pushEventGroup();
    m_scene->pushUndoGroup();
    m_scene->setMerging(true);
    m_scene->clearMergeRenames();
}

EditScope::~EditScope()
{
    if (!m_scene || m_nested) return;
    m_scene->setMerging(false);
    m_scene->clearMergeRenames();
    m_scene->popUndoGroup(m_redo, m_undo);
    m_scene->popEventGroup();
}

} // namespace hv::didod_sdk::impl
