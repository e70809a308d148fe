#pragma once
// What the three applications are built on: a window whose panels, members of the application,
// are listed in drawing, start-up and preferences order and in the order of the Panels menu and
// the toolbar's toggles, with the GUI library's demo window, the shared File, Edit and Panels
// menus, the status text and the dock layer's open query over the panels; the placeholder panels
// of the viewport and the histogram; and the panels and layout two of the applications share.
#include <imgui.h>

#include "didod_gui/panels/Console.h"
#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/panels/NodeList.h"
#include "didod_gui/window/Panel.h"
#include "didod_gui/window/Window.h"
#include "didod_gui/ws/AppMenus.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_gui::ws {

// The viewport placeholder: the "font scale" drag on the dock space's empty background colour,
// without borders or padding. With hello (the image application's), a button "hello viewport"
// before the drag, on a child region whose ID is the low 32 bits of the hash of "viewportFrame",
// in the panel's own padding and spacing.
class Viewport : public Panel {
public:
    Viewport(hv::String name, hv::String title, AppCtx* ctx, bool hello = false);
    void drawContents() override;
    const bool hello;
};

// The histogram placeholder: a button "hello histogram".
class Histogram : public Panel {
public:
    using Panel::Panel;
    void drawContents() override;
};

class PanelApp : public Window {
public:
    // The dock layer's isOpen answers from the open flags of panels.
    explicit PanelApp(const hv::Args* args);

    // The preferences lines of panels and "demoOpen" (readPanelPrefs, writePanelPrefs).
    void readPrefsLine(const char* line) override;
    void writePrefs(ImGuiTextBuffer* buffer) override;
    // start on every panel.
    void onStart() override;
    // File, Edit, then Panels over menuOrder.
    void drawMenus() override;
    // The panel toggles over menuOrder.
    void drawToolbar() override;
    // The context's status text.
    void drawStatusBar() override;
    // drawPanels, then the demo window when open; 0.
    int drawFrame() override;
    // Every panel of panels, in order.
    virtual void drawPanels();

    bool demoOpen = false;
    FileMenuOptions fileMenuOptions;
    // Drawing, start-up and preferences order; not owning.
    PanelList panels;
    // The order of the Panels menu and the toolbar's toggles.
    PanelList menuOrder;
};

// The image and EM applications' panels: a console, a node list ("Nodes"), a node editor, a
// viewport (hello: the image application's) and a histogram, drawn in the order console, nodes,
// node editor, histogram, viewport, listed in the Panels menu and the toolbar as nodes, node
// editor, console, viewport, histogram. Layout: the node list on the left fifth, the node editor
// on the right quarter, the console on the bottom fifth of the rest, the viewport and the
// histogram as two tabs in the centre.
class FivePanelApp : public PanelApp {
public:
    FivePanelApp(const hv::Args* args, bool helloViewport);
    void buildDockLayout(ImGuiID dockSpaceId) override;

    Console console {"console", "Console", &ctx};
    NodeList nodeList {"nodeList", "Nodes", &ctx};
    NodeEditor nodeEditor {"nodeEditor", "Node Editor", &ctx};
    Viewport viewport;
    Histogram histogram {"histogram", "Histogram", &ctx};
};

} // namespace hv::didod_gui::ws
