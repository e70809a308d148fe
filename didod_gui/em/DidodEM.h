#pragma once
// The EM application: a node-editing window over a new scene with five panels (console, node
// list, node editor, viewport, histogram), the GUI library's demo window and four test nodes
// made at start. Panel visibility and the demo window survive restarts in "didod-em.ini".
#include "didod_gui/panels/Console.h"
#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/panels/NodeList.h"
#include "didod_gui/window/Panel.h"
#include "didod_gui/window/Window.h"
#include "didod_gui/ws/AppMenus.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_gui::em {

// A placeholder for the picture: the "font scale" drag over the docking-empty background.
class Viewport : public Panel {
public:
    using Panel::Panel;
    void drawContents() override;
};

class Histogram : public Panel {
public:
    using Panel::Panel;
    void drawContents() override;
};

// The node types the application creates at start, in order.
extern const char* const testNodeTypes[4];

class DidodEM : public Window {
public:
    // Writes the session banner and creates the test nodes.
    explicit DidodEM(const hv::Args* args);
    ~DidodEM() override;

    hv::String title() override { return "Didod-EM"; }
    hv::String prefsFileName() override { return "didod-em.ini"; }
    void readPrefsLine(const char* line) override;
    void writePrefs(ImGuiTextBuffer* buffer) override;
    void onStart() override;
    void drawMenus() override;
    void drawToolbar() override;
    void drawStatusBar() override;
    void buildDockLayout(ImGuiID dockSpaceId) override;
    int drawFrame() override;

    // The session banner (with the closing separator); called once by the constructor.
    void logSessionInfo();

    bool demoOpen = false;
    Console console {"console", "Console", &ctx};
    NodeList nodeList {"nodeList", "Nodes", &ctx};
    NodeEditor nodeEditor {"nodeEditor", "Node Editor", &ctx};
    Viewport viewport {"viewport", "Viewport", &ctx};
    Histogram histogram {"histogram", "Histogram", &ctx};
    // The panels in drawing, start-up and preferences order (not owned).
    ws::PanelList panels;
    // The order of the Panels menu and the toolbar's toggles.
    ws::PanelList menuOrder;
};

} // namespace hv::didod_gui::em
