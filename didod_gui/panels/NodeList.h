#pragma once
// The node list panel: every node of the scene in the context's order, with its type icon, a
// button that opens a popup editor for the node, and its display name as a selectable row.
// Clicks select (Ctrl toggles, Shift extends from the anchor); a double click or Ctrl+R renames
// in place, Tab moving the rename to the next row, one undo step per renamed node; the filter
// narrows the rows by name, type or base type; Back and Next walk the selection history.
#include "didod_gui/app/AppCtx.h"
#include "didod_gui/window/Panel.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

// Whether the node's name, type or one of its base types contains the filter, ignoring case.
bool nodeMatchesFilter(const hv::didod_sdk::Node& node, const hv::String& filter);
// The entries of the list whose nodes match the filter, in order; none for an empty filter.
SelectionList matchEntries(const SelectionList& entries, const hv::String& filter);

// The header row of the node list and the hierarchy: the filter field (rebuilding matched
// when its text changes), Back and Next. True when the filter changed.
bool drawListHeader(AppCtx* ctx, const char* tableId, char (&filter)[1024], SelectionList& matched);

class NodeList : public Panel {
public:
    NodeList(hv::String name, hv::String title, AppCtx* ctx);
    ~NodeList() override;

    // Window padding (4 s, 4 s).
    int pushStyle() override;
    void drawContents() override;

    // Ends the rename when its field was not drawn in this frame (its row clipped away, the
    // filter changed, the node removed, the panel closed), closing its undo group.
    void endFrame() override;
    // Ends a rename in progress, keeping the name typed so far.
    void endRename();

    char filter[1024] = {};
    SelectionList matchedEntries;
    int anchorIndex = -1;
    hv::didod_sdk::NodeVector popupHistory;
    hv::didod_sdk::Node renamingNode;

private:
    void drawRow(int i, const NodeSelection& row, bool& clicked, const SelectionList& rows);
    void drawPopupEditor();
    void drawRenameField(int i, const SelectionList& rows);
    void startRename(const hv::didod_sdk::Node& node);
    // The context's entry of the node, or null when it left the context.
    NodeSelection* contextEntry(const hv::didod_sdk::Node& node, unsigned long hint);

    int m_renameDrawnFrame = -1;
    int m_tabs = 0;
};

} // namespace hv::didod_gui
