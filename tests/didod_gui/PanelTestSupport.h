#pragma once
// Shared pieces of the panel tests: windows found by their parent, the header cells of a panel,
// and a clipboard that records what ImGui puts there.
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

namespace guitest {

// The first child window of the named window (depth first, in creation order) whose name holds
// part; null when none.
inline ImGuiWindow* childWindow(const char* parent, const char* part = "")
{
    ImGuiWindow* top = ImGui::FindWindowByName(parent);
    if (!top) return nullptr;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* w : g.Windows) {
        if (!(w->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        for (ImGuiWindow* p = w->ParentWindow; p; p = p->ParentWindow)
            if (p == top) {
                if (std::string(w->Name).find(part) != std::string::npos) return w;
                break;
            }
    }
    return nullptr;
}

// The centre of the fixed header cell k counted from the right edge of the window's content
// (0 the last), with cells 26 wide.
inline ImVec2 headerCellFromRight(const char* window, int k)
{
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    const float right = w->ContentRegionRect.Max.x;
    const float top = w->ContentRegionRect.Min.y;
    return ImVec2(right - 26.0f * static_cast<float>(k) - 13.0f, top + 12.0f);
}

// The left part of the header's stretching first cell.
inline ImVec2 headerFilterField(const char* window)
{
    ImGuiWindow* w = ImGui::FindWindowByName(window);
    return ImVec2(w->ContentRegionRect.Min.x + 30.0f, w->ContentRegionRect.Min.y + 12.0f);
}

struct Clipboard {
    std::string text;
    int writes = 0;
    static void set(void* user, const char* text)
    {
        auto* c = static_cast<Clipboard*>(user);
        c->text = text;
        ++c->writes;
    }
    static const char* get(void* user) { return static_cast<Clipboard*>(user)->text.c_str(); }
    void install()
    {
        ImGuiIO& io = ImGui::GetIO();
        io.ClipboardUserData = this;
        io.SetClipboardTextFn = &Clipboard::set;
        io.GetClipboardTextFn = &Clipboard::get;
    }
};

} // namespace guitest
