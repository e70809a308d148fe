#pragma once
// The image application: the frame and scene context of the node-editing application with a
// console, a node list, a node editor, a viewport and a histogram (the last two placeholders).
// The command line's "darkroom" mode constructs it and runs it in a main loop:
//     hv::didod_gui::dr::Vozidezu app(&args);
//     return hv::didod_gui::chooseGuiBackend(args, app, closeQuery);
#include "didod_gui/panels/Console.h"
#include "didod_gui/panels/NodeEditor.h"
#include "didod_gui/panels/NodeList.h"
#include "didod_gui/window/Panel.h"
#include "didod_gui/window/Window.h"
#include "didod_gui/ws/AppMenus.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_gui::dr {

// The viewport: a button "hello viewport" and the "font scale" drag on the dock space's empty
// background colour, with the panel's own padding and spacing.
class Viewport : public Panel {
public:
    using Panel::Panel;
    void drawContents() override;
};

// The histogram: a button "hello histogram".
class Histogram : public Panel {
public:
    using Panel::Panel;
    void drawContents() override;
};

class Vozidezu : public Window {
public:
    // Logs the start-up report and loads the preview scene (an empty scene when it cannot be
    // had: the reason is in the log).
    explicit Vozidezu(const hv::Args* args);

    hv::String title() override { return "Didod Vozidezu"; }
    hv::String prefsFileName() override { return "darkroom.ini"; }
    void readPrefsLine(const char* line) override;
    void writePrefs(ImGuiTextBuffer* buffer) override;
    void onStart() override;
    void drawMenus() override;
    void drawToolbar() override;
    void drawStatusBar() override;
    void buildDockLayout(ImGuiID dockSpaceId) override;
    int drawFrame() override;

    bool demoOpen = false;
    Console console {"console", "Console", &ctx};
    NodeList nodeList {"nodeList", "Nodes", &ctx};
    NodeEditor nodeEditor {"nodeEditor", "Node Editor", &ctx};
    Viewport viewport {"viewport", "Viewport", &ctx};
    Histogram histogram {"histogram", "Histogram", &ctx};
    // Drawing, start-up and preferences order; not owning.
    ws::PanelList panels;
    // The order of the Panels menu and the toolbar's toggles.
    ws::PanelList menuOrder;
};

} // namespace hv::didod_gui::dr
