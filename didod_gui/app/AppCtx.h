#pragma once
// The model side of an application window: it owns the render engine (and through it the scene
// the application edits), observes that scene, keeps its node list with a selection flag per
// node, the history of selections that Back and Next walk, and the status text. Main thread
// only; no lock of its own.
#include <cstdint>

#include "didod/core/control/Engine.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/scene/SceneObserver.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

class Panel;
namespace dock {
class DockSpace;
}

// One entry of the selection: the node (a handle holding a reference) and its flag.
struct NodeSelection {
    hv::didod_sdk::Node node;
    bool selected = false;
};

// A selection list or a recorded snapshot of one. Equal when of one length and, position by
// position, of the same node (by identity) and flag.
using SelectionList = hv::ds::Vector<NodeSelection>;
bool sameSelection(const SelectionList& a, const SelectionList& b);

class AppCtx : public hv::didod_sdk::SceneObserver {
public:
    // A new engine with an empty scene: the default definitions loaded, undo and events on, and
    // this context subscribed.
    AppCtx();
    // Detaches from the scene and empties it, unrecorded and unobserved.
    ~AppCtx() override;
    AppCtx(const AppCtx&) = delete;
    AppCtx& operator=(const AppCtx&) = delete;

    // Replaces the scene with the one read from the path. The node list and the selection are
    // rebuilt from the scene's node query; both histories keep their contents. False when the
    // file cannot be read: the context then stays unsubscribed with an empty list.
    bool load(hv::String path);

    bool canUndo() const;
    bool canRedo() const;
    // Both first close the open groups of the panel edits (the press on the button that asks for
    // the step opened one), so that the step is taken.
    void undo(unsigned long count);
    void redo(unsigned long count);

    void setStatus(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A handle sharing the context's node vector.
    hv::didod_sdk::NodeVector nodes() const { return m_nodes; }

    // Whether the node is one of the scene's nodes (a removed node's handle is not).
    bool holds(const hv::didod_sdk::Node& node) const;

    // ---- Selection and its history ----------------------------------------------------------
    // The flag of the node's first entry; false without one.
    bool isSelected(const hv::didod_sdk::Node& node) const;
    // A new vector of the selected nodes, in selection order.
    hv::didod_sdk::NodeVector selectedNodes() const;
    // A hash of the selected nodes' ids in selection order; 0 for no selection.
    uint64_t selectionHash() const;
    // Records the selection when it differs from the newest snapshot (always with force),
    // forgetting the steps ahead.
    void commitSelection(bool force = false);
    void selectOnly(const hv::didod_sdk::Node& node);
    void select(const hv::didod_sdk::NodeVector& nodes);
    void deselect(const hv::didod_sdk::Node& node);
    // Optionally commits first, then clears every flag (the cleared state is not recorded).
    void clearSelection(bool commitFirst);
    bool canGoBack() const { return backHistory.size > 1; }
    bool canGoNext() const { return nextHistory.size > 0; }
    bool goBack();
    bool goNext();

    // ---- Scene events -----------------------------------------------------------------------
    void onNodeAdded(const hv::didod_sdk::Node& node) override;
    void onNodeRemoved(const hv::didod_sdk::Node& node) override;
    void onInputConnected(const hv::didod_sdk::Input& input) override;

    // The status bar's text; "Here is the status." at first.
    hv::String status;
    // The engine; its current scene is the scene the application shows.
    hv::didod_sdk::Engine engine;

private:
    hv::didod_sdk::NodeVector m_nodes;
    hv::ds::Vector<Panel*> m_panels;
    bool m_pressGroupOpen = false;
    hv::didod_sdk::Scene m_pressGroupScene {nullptr};
    unsigned int m_fieldGroupItem = 0;
    hv::didod_sdk::Scene m_fieldGroupScene {nullptr};
    void closePanelGroups();

public:
    // ---- Panel edits ------------------------------------------------------------------------
    // The undo group of a left-button press in the panels, shared by every editor of the window:
    // opened on the scene ("mouse pressed" at info level; nothing when one is open), closed
    // ("mouse released").
    void openPressGroup();
    void closePressGroup();
    bool pressGroupOpen() const { return m_pressGroupOpen; }
    // The undo group of one field's edit (a drag, or the text typed into it up to Enter), opened
    // when the field (its ImGui item id, not 0) becomes active and closed once it is active no
    // more (endPanelFrame): the whole edit is one undo step. An edit group still open is closed
    // before another opens.
    void openFieldGroup(unsigned int item);
    void closeFieldGroup();
    unsigned int fieldGroupItem() const { return m_fieldGroupItem; }
    // The panels made on this context, in order of making (Panel registers itself); the window
    // ends their frames (endPanelFrame). A context that goes first leaves its panels without one.
    void addPanel(Panel* panel);
    void removePanel(Panel* panel);
    const hv::ds::Vector<Panel*>& panels() const { return m_panels; }
    // What the window's node editors share: the node name "selected" was last logged for, and
    // the open connection menu (its input's path) with the candidates found when it opened.
    hv::String lastSelectedName;
    hv::String connectionMenuPath;
    hv::didod_sdk::NodeVector connectionMenuCandidates;
    // The window's dock space once it has been arranged (the panels place themselves on it);
    // null before, and for panels outside a window.
    dock::DockSpace* dockSpace = nullptr;

    // One entry per node of nodes(), in that order; after a step through the history it holds
    // the restored snapshot.
    SelectionList selection;
    // Snapshots oldest first; the newest is the committed selection.
    hv::ds::Vector<SelectionList> backHistory;
    // Snapshots goNext returns to, the next one last.
    hv::ds::Vector<SelectionList> nextHistory;
};

} // namespace hv::didod_gui
