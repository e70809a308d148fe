#pragma once
// An undo group of a scene held for a block: opened at construction, closed with its two
// labels at the end; nothing without a scene. Goes through the scene interface only.
#include <optional>
#include <utility>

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
        if (m_scene) {
            m_labels.emplace(redo, undo);
            m_scene->pushUndoGroup();
        }
    }
    void close()
    {
        if (m_scene) m_scene->popUndoGroup(m_labels->first, m_labels->second);
        m_scene = nullptr;
        m_labels.reset();
    }

private:
    interfaces::IScene* m_scene = nullptr;
    // Built only when a group is opened: a scope that opens nothing allocates nothing.
    std::optional<std::pair<hv::String, hv::String>> m_labels;
};

} // namespace hv::didod_sdk::impl
