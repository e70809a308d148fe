#pragma once
// The pieces the node-editing and image applications share: the preview scene at start, the
// File and Edit menus (items that act on nothing), the Panels menu and the toolbar's panel toggles, the preferences lines
// and start of an ordered panel list, the dock layer's open query over it, and the viewports'
// "font scale" drag.
#include <vector>

#include <imgui.h>

#include "didod_gui/app/AppCtx.h"
#include "didod_gui/window/Panel.h"

namespace hv::didod_gui::ws {

using PanelList = std::vector<Panel*>;

// Loads the SDK's preview scene into the context; without one (the SDK logged why) or when it
// cannot be read (logged here), the context keeps its empty scene.
void loadPreviewScene(AppCtx& ctx);

// The values the File menu's Options items edit (they act on nothing else); one per application.
struct FileMenuOptions {
    bool enabled = true;
    float value = 0.5f;
    int choice = 0;
    bool someOption = true;
};

// The menu "File": "New", "Open", "Open Recent" (with "More.." and "Recurse..", which repeats
// the menu inside itself), "Save", "Save As..", "Options", "Colors", a second "Options", the
// disabled "Disabled", "Checked" and "Quit"; nothing acts on the application.
void drawFileMenu(FileMenuOptions& options);
// The items of the menu "File", without the menu.
void drawFileMenuItems(FileMenuOptions& options);
// The menu "Edit": Undo, Redo (disabled), a separator, Cut, Copy, Paste; none acts.
void drawEditMenu();
// The menu "Panels": a check item per panel of order bound to its open flag, then "Demo".
void drawPanelsMenu(const PanelList& order, bool* demoOpen);
// A toggle button per panel of order, labelled with its title and bound to its open flag, then
// "Demo"; each keeps the next item on its line.
void drawPanelToggles(const PanelList& order, bool* demoOpen);

// start on every panel, in order.
void startPanels(const PanelList& panels);
// Every panel tests the line for its key; then "demoOpen=%i" sets demoOpen.
void readPanelPrefs(const PanelList& panels, const char* line, bool* demoOpen);
// Every panel's line, then "demoOpen=0" or "=1".
void writePanelPrefs(const PanelList& panels, ImGuiTextBuffer* buffer, bool demoOpen);
// Whether the lists hold an open panel of that title (the dock layer's isOpen).
bool panelOpen(const PanelList& panels, const char* title);
bool holdsPanel(const PanelList& panels, const char* title);

// The drag "font scale" on the GUI scale value (speed 0.01, 0 to 4, "%.3f"); a change sets the
// value and asks the loop to rebuild the fonts and icons before the next frame. True on a change.
bool fontScaleDrag();

} // namespace hv::didod_gui::ws
