#pragma once
// The EM application: a node-editing window over a new scene with five panels (console, node
// list, node editor, viewport, histogram), the GUI library's demo window and four test nodes
// made at start. Panel visibility and the demo window survive restarts in "didod-em.ini".
#include "didod_gui/ws/PanelApp.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_gui::em {

// The node types the application creates at start, in order.
extern const char* const testNodeTypes[4];

class DidodEM : public ws::FivePanelApp {
public:
    // Writes the session banner and creates the test nodes.
    explicit DidodEM(const hv::Args* args);
    ~DidodEM() override;

    hv::String title() override { return "Didod-EM"; }
    hv::String prefsFileName() override { return "didod-em.ini"; }

    // The session banner (with the closing separator); called once by the constructor.
    void logSessionInfo();
};

} // namespace hv::didod_gui::em
