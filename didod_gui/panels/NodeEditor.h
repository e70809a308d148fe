#pragma once
// The node editor panel: the shown node's type icon and display name, Back and Next over the
// selection history, a lock that pins the editor to one node, and the table of the node's real
// and node inputs (drawNodeInputs, shared with the node list's popup editor), where values are
// dragged, links followed, and connections made and broken. Edits go through the SDK handles;
// the changes of one left-button press are one undo step (PanelEdits.h).
#include "didod_gui/window/Panel.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/AttrType.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

// The drag speed of a real input: starting at max(step, 0.1 r) for the soft range r, the largest
// power-of-two multiple for which a drag across the width changes the value by less than r. A
// start that is not finite and positive, or a range that is not finite, gives the step when it
// is positive, else 0.1 |r| when that is finite and positive, else 1; the loops take at most 64
// steps each.
double dragSpeed(double step, double softMin, double softMax, double width);
// Whether an output of type output may be connected to an input of type input.
bool inputsCompatible(hv::didod_sdk::AttrType input, hv::didod_sdk::AttrType output);

class AppCtx;
// The nodes the connection menu of the input offers, in the context's order: every node but
// node itself with at least one output compatible with the input.
hv::didod_sdk::NodeVector connectionCandidates(
    AppCtx* ctx, const hv::didod_sdk::Node& node, const hv::didod_sdk::Input& input);

// The four limits of a real input; a limit it does not have is 0.
struct RealLimits {
    double min = 0;
    double max = 0;
    double softMin = 0;
    double softMax = 0;
};
RealLimits realLimits(const hv::didod_sdk::Input& input);

// The display-name field of the editors' headers: the first 1024 bytes of the display name,
// every change written through setDisplayName, the id as a tooltip when it differs.
void displayNameField(hv::didod_sdk::Node& node);

class NodeEditor : public Panel {
public:
    NodeEditor(hv::String name, hv::String title, AppCtx* ctx);

    // Window padding (4 s, 4 s) and item spacing (3 s, 3 s).
    int pushStyle() override;
    void drawContents() override;

    // The input table of node. With navigateInPlace a followed link replaces node; otherwise
    // it selects the target in the context. The table fills the window's remaining height, or
    // with fitRows (a popup, whose height follows its content) is as tall as its rows, at most
    // 400 s.
    static void drawNodeInputs(
        AppCtx* ctx, hv::didod_sdk::Node& node, bool navigateInPlace, bool fitRows = false);

    bool locked() const;

    // Set until the first draw of an editor not named "nodeEditor", which opens at the mouse.
    bool placeAtMouse = true;
    // Empty while following the selection; locked, the nodes visited, the shown one last.
    hv::didod_sdk::NodeVector lockHistory;

private:
    void drawHeader(hv::didod_sdk::Node& node);
};

} // namespace hv::didod_gui
