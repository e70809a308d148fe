#pragma once
// Scopes that bracket scene edits: undo groups, event groups, events off, loads, reads,
// merging edits, and a saved string put back.
#include "hv_core/base/RefCounted.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

class Scene;

// pushUndoGroup now, popUndoGroup(redo, undo) when the last reference goes.
class UndoScope final : public hv::RefCounted {
public:
    UndoScope(Scene* scene, const hv::String& redoDescription, const hv::String& undoDescription);
    ~UndoScope() override;

private:
    hv::Ref<Scene> m_scene;
    hv::String m_redo;
    hv::String m_undo;
};

// pushEventGroup now, popEventGroup at the end.
class EventScope final : public hv::RefCounted {
public:
    explicit EventScope(Scene* scene);
    ~EventScope() override;

private:
    hv::Ref<Scene> m_scene;
};

// disableEvents now, enableEvents at the end.
class DisableEvents final : public hv::RefCounted {
public:
    explicit DisableEvents(Scene* scene);
    ~DisableEvents() override;

private:
    hv::Ref<Scene> m_scene;
};

// Saves the scene's file time, version and comments and puts them back at the end.
class ReadScope {
public:
    explicit ReadScope(Scene* scene);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    Scene* m_scene;
    bool m_armed = true;
    hv::String m_time;
    unsigned long m_version;
    hv::StringVector m_comments;
};

// Undo and events off for a load.
class LoadScope {
public:
    explicit LoadScope(Scene* scene);
    ~LoadScope();
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;

private:
    Scene* m_scene;
    bool m_undoWasEnabled = false;
};

// A merging edit: only the outermost one opens and closes the event and undo groups.
class EditScope {
public:
    EditScope(Scene* scene, const hv::String& redoDescription, const hv::String& undoDescription);
    ~EditScope();
    EditScope(const EditScope&) = delete;
    EditScope& operator=(const EditScope&) = delete;

private:
    Scene* m_scene;
    bool m_nested;
    hv::String m_redo;
    hv::String m_undo;
};

// Puts the saved value of a string back at the end.
class RestoreString {
public:
    explicit RestoreString(hv::String& target) : m_target(target), m_saved(target) { }
    ~RestoreString() { m_target = m_saved; }
    RestoreString(const RestoreString&) = delete;
    RestoreString& operator=(const RestoreString&) = delete;

private:
    hv::String& m_target;
    hv::String m_saved;
};

} // namespace hv::didod_sdk::impl
