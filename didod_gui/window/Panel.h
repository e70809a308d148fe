#pragma once
// The base of every dockable panel: one ImGui window with the panel's title, its open flag
// (bound to the window's close box, the Panels menu and the toolbar toggles), its line in the
// application's preferences, the style pushed around the window, and grab-and-drag vertical
// scrolling of the content on empty space.
#include <imgui.h>

#include "hv_core/text/String.h"

namespace hv::didod_gui {

class AppCtx;

class Panel {
public:
    // name: the key in the preferences file ("console"); title: the ImGui window name ("Console").
    // A panel with a context is one of its panels() while it lives.
    Panel(hv::String name, hv::String title, AppCtx* ctx);
    virtual ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Pushes the window's style variables and returns how many: window padding (0, 0) and item
    // spacing (5 s, 5 s).
    virtual int pushStyle();
    virtual void onStart() { }
    // After the frame's panels (endPanelFrame): work left over from the frame.
    virtual void endFrame() { }
    virtual void drawContents() { }
    virtual bool hasBackgroundColor() { return false; }
    virtual ImVec4 backgroundColor() { return ImVec4(0, 0, 0, 0); }

    // Draws the panel's window when it is open (once per frame).
    void draw();
    // "<name>Open=<integer>" sets open to whether the integer is not 0; other lines change nothing.
    void readPrefsLine(const char* line);
    // Appends "<name>Open=0" or "=1" and a line feed.
    void writePrefs(ImGuiTextBuffer* buffer) const;
    void start() { onStart(); }

    ImGuiWindowFlags flags = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse
        | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysUseWindowPadding;
    AppCtx* ctx;
    hv::String name;
    hv::String title;
    bool open = true;

private:
    void dragScroll();
};

} // namespace hv::didod_gui
