#pragma once
// Undo history of a scene: entries of actions, grouped per user operation, replayed
// backwards (undo) or forwards (redo).
#include <atomic>
#include <mutex>
#include <vector>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/text/String.h"

namespace hv {
class StringVector;
}

namespace hv::didod_sdk::impl {

class Scene;
class AttrValue;

// One reversible change.
class Action {
public:
    virtual ~Action() = default;
    virtual void undo(Scene* scene) = 0;
    virtual void redo(Scene* scene) = 0;
    // True when this action absorbed the newer one (which is then destroyed).
    virtual bool merge(Action* newer)
    {
        (void)newer;
        return false;
    }

    hv::String path; // attribute path of the input concerned; empty for node actions
};

// One undo entry; owns its actions.
class UndoGroup {
public:
    ~UndoGroup();
    void add(Action* action, const hv::String& redoDescription, const hv::String& undoDescription);

    hv::String redoDescription;
    hv::String undoDescription;
    std::vector<Action*> actions;
};

class UndoHistory {
public:
    explicit UndoHistory(Scene* owner) : m_owner(owner) { }
    ~UndoHistory();
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    void enableUndo() { m_enabled.store(1); }
    void disableUndo() { m_enabled.store(0); }
    bool undoEnabled() const { return m_enabled.load() == 1; }
    long undoLimit() const { return m_limit.load(); }
    void setUndoLimit(long limit);
    bool canUndo() const;
    bool canRedo() const;
    bool inUndoGroup() const { return m_depth.load() > 0; }
    bool replaying() const { return m_replaying.load() == 1; }
    hv::StringVector undoList() const;
    hv::StringVector redoList() const;

    // Depth after the call.
    int pushUndoGroup();
    int popUndoGroup(const hv::String& redoDescription, const hv::String& undoDescription);
    bool undo(unsigned long count) { return replay(true, count); }
    bool redo(unsigned long count) { return replay(false, count); }
    void clearUndoList();
    void clearRedoList();

    bool canRecord() const;
    // canRecord without the replay state, for a cheap test before an action is built.
    bool mayRecord() const;
    // Takes ownership of the action in every case.
    void pushAction(Action* action, const hv::String& redoDescription, const hv::String& undoDescription);

    void recordNodeAdded(interfaces::INode* node);
    void recordNodeRemoved(interfaces::INode* node);
    void recordRename(interfaces::INode* node, const hv::String& previousName);
    void recordConnect(interfaces::IInput* input, interfaces::IOutput* now, interfaces::IOutput* before);
    void recordAttrChange(interfaces::IInput* input, const AttrValue& oldValue);
    // An array element added at the end, or about to be removed from the end.
    void recordElement(interfaces::IInput* input, bool added);

    unsigned long undoCount() const;
    unsigned long redoCount() const;

private:
    bool replay(bool backwards, unsigned long count);
    // The scene's undo mutex: every list and the open group are used under it.
    std::recursive_mutex& mutex() const;

    Scene* m_owner;
    std::atomic<int> m_enabled {0};
    std::atomic<int> m_replaying {0};
    std::atomic<long> m_limit {-1};
    std::atomic<int> m_depth {0};
    UndoGroup* m_openGroup = nullptr;
    std::vector<UndoGroup*> m_undoList;
    std::vector<UndoGroup*> m_redoList;
};

} // namespace hv::didod_sdk::impl
