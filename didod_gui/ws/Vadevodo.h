#pragma once
// The node-editing application: the scene of its context (the preview scene at start) with a
// console, a node list, a hierarchy, a node editor, a viewport and the node editors added from
// the toolbar; undo and redo of the scene's edits and back and next through the selection
// history, from the toolbar and from the mouse's back and forward buttons. The command line's
// "workshop" mode constructs it and runs it in a main loop:
//     hv::didod_gui::ws::Vadevodo app(&args);
//     return hv::didod_gui::runUntilClosed(args, app, closeQuery);
#include <memory>
#include <vector>

#include "didod_gui/panels/Console.h"
#include "didod_gui/panels/Hierarchy.h"
#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/panels/NodeList.h"
#include "didod_gui/ws/PanelApp.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_gui::ws {

// The mouse buttons that step through the selection history (GLFW's buttons 4 and 5).
constexpr int mouseBackButton = 3;
constexpr int mouseForwardButton = 4;

class Vadevodo : public PanelApp {
public:
    // Logs the start-up report, loads the preview scene (an empty scene when it cannot be had:
    // the reason is in the log) and prints the icon check ("greenDot: " and "skyDome:  " with
    // the statuses of the two rendered icons, without line feeds).
    explicit Vadevodo(const hv::Args* args);
    ~Vadevodo() override;

    hv::String title() override { return "Didod Vadevodo"; }
    hv::String prefsFileName() override { return "workshop.ini"; }
    // Undo, Redo, Back, Next, the panel toggles and the new node editor.
    void drawToolbar() override;
    void drawStatusBar() override;
    void buildDockLayout(ImGuiID dockSpaceId) override;
    // The frame, then a release of the mouse's back or forward button steps the history.
    int drawFrame() override;
    // The panels, then the added node editors.
    void drawPanels() override;

    // What the toolbar's new-node-editor button does: a node editor named "nodeEditor<n>" (n
    // the count of added editors, closed ones included, plus one), started, drawn first under
    // the mouse as a floating panel; it is neither written to nor read from the preferences.
    NodeEditor& addNodeEditor();

    Console console {"console", "Console", &ctx};
    NodeList nodeList {"nodeList", "Node List", &ctx};
    Hierarchy hierarchy {"hierarchy", "Hierarchy", &ctx};
    NodeEditor nodeEditor {"nodeEditor", "Node Editor", &ctx};
    Viewport viewport {"viewport", "Viewport", &ctx};
    // The added node editors, in order of addition (closed ones stay).
    std::vector<std::unique_ptr<NodeEditor>> extraPanels;
};

// Renders the icons "greenDot" and "skyDome" at 30 x 30 and prints their statuses.
void printIconCheck();

} // namespace hv::didod_gui::ws
