#pragma once
// The applications' look: input options, compact metrics and a dark grey theme with blue
// accents, held as one table of 60 named colours. ImGui 1.86 has 53 of them; the other seven
// are kept aside here for the code that draws them (the dock layer's preview and empty
// background, the node editor's links). Also the theme-generator window, which derives a
// colour set from three colours and four numbers and exports it as source text.
#include <imgui.h>

#include "hv_core/text/String.h"

namespace hv::didod_gui {

// The theme's colours in table order.
enum class ThemeColor : int {
    Text,
    TextDisabled,
    WindowBg,
    ChildBg,
    PopupBg,
    Border,
    BorderShadow,
    FrameBg,
    FrameBgHovered,
    FrameBgActive,
    TitleBg,
    TitleBgActive,
    TitleBgCollapsed,
    MenuBarBg,
    ScrollbarBg,
    ScrollbarGrab,
    ScrollbarGrabHovered,
    ScrollbarGrabActive,
    CheckMark,
    SliderGrab,
    SliderGrabActive,
    Button,
    ButtonHovered,
    ButtonActive,
    Header,
    HeaderHovered,
    HeaderActive,
    Separator,
    SeparatorHovered,
    SeparatorActive,
    ResizeGrip,
    ResizeGripHovered,
    ResizeGripActive,
    InputTextCursor,
    TabHovered,
    Tab,
    TabSelected,
    TabSelectedOverline,
    TabDimmed,
    TabDimmedSelected,
    TabDimmedSelectedOverline,
    DockingPreview,
    DockingEmptyBg,
    PlotLines,
    PlotLinesHovered,
    PlotHistogram,
    PlotHistogramHovered,
    TableHeaderBg,
    TableBorderStrong,
    TableBorderLight,
    TableRowBg,
    TableRowBgAlt,
    TextLink,
    TextSelectedBg,
    TreeLines,
    DragDropTarget,
    NavCursor,
    NavWindowingHighlight,
    NavWindowingDimBg,
    ModalWindowDimBg,
    Count
};
constexpr int themeColorCount = static_cast<int>(ThemeColor::Count);

struct ThemeColorEntry {
    const char* name;
    ImGuiCol styleColor; // the ImGui 1.86 colour, -1 when it has none
    ImVec4 value;        // the theme's value
};

// The entry of colour i (0 to 59).
const ThemeColorEntry& themeColorEntry(int i);

// The colour in effect: the style's for the 53 ImGui has (the current context), else the one
// kept aside.
ImVec4 themeColor(ThemeColor color);
void setThemeColor(ThemeColor color, const ImVec4& value);

// The dock layer's splitter width at scale 1 (ImGui 1.86 has no such style field).
float dockingSeparatorSize();

// Input options, metrics and the 60 colours on the current context.
void applyStyle();

// "ImVec4* colors = ImGui::GetStyle().Colors;" and one line per colour in table order, with the
// colours in effect: 61 lines, each ending with a line feed.
hv::String exportThemeColors();

// The theme-generator window (no application opens it): it rewrites the style colours from its
// inputs at every draw, and "Export" copies exportThemeColors() to the clipboard.
void showThemeGenerator();

} // namespace hv::didod_gui
