#pragma once
// An undo group of a scene held for a block: opened at construction, closed with its two
// labels at the end; nothing without a scene. Goes through the scene interface only.
#include "hv_core/text/String.h"
#include "didod_sdk/interfaces/IScene.h"

namespace hv::didod_sdk::impl {

class SceneUndoGroup {
public:
    SceneUndoGroup() = default;
    SceneUndoGroup(interfaces::IScene* scene, hv::String redo, hv::String undo) { open(scene, redo, undo); }
    SceneUndoGroup(const SceneUndoGroup&) = delete;
    SceneUndoGroup& operator=(const SceneUndoGroup&) = delete;
    ~SceneUndoGroup() { close(); }

    // Replaces the group held (closing it) by a new one.
    void open(interfaces::IScene* scene, hv::String redo, hv::String undo)
    {
        close();
        m_scene = scene;
        m_redo = redo;
        m_undo = undo;
        if (m_scene)
            m_scene->pushUndoGroup();
    }
    void close()
    {
        if (m_scene)
            m_scene->popUndoGroup(m_redo, m_undo);
        m_scene = nullptr;
    }

private:
    interfaces::IScene* m_scene = nullptr;
    hv::String m_redo;
    hv::String m_undo;
};

} // namespace hv::didod_sdk::impl
