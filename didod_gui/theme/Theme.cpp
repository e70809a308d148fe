#include "didod_gui/theme/Theme.h"

#include <string>

namespace hv::didod_gui {

namespace {

constexpr ImGuiCol kNone = -1;

// The table in ThemeColor order. ImGui 1.86 names TabSelected, TabDimmed, TabDimmedSelected and
// NavCursor TabActive, TabUnfocused, TabUnfocusedActive and NavHighlight.
const ThemeColorEntry kColors[themeColorCount] = {
    {"Text", ImGuiCol_Text, {0.72f, 0.72f, 0.72f, 1.0f}},
    {"TextDisabled", ImGuiCol_TextDisabled, {0.52f, 0.52f, 0.52f, 1.0f}},
    {"WindowBg", ImGuiCol_WindowBg, {0.16f, 0.16f, 0.16f, 1.0f}},
    {"ChildBg", ImGuiCol_ChildBg, {0.16f, 0.16f, 0.16f, 1.0f}},
    {"PopupBg", ImGuiCol_PopupBg, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"Border", ImGuiCol_Border, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"BorderShadow", ImGuiCol_BorderShadow, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"FrameBg", ImGuiCol_FrameBg, {0.1f, 0.1f, 0.1f, 1.0f}},
    {"FrameBgHovered", ImGuiCol_FrameBgHovered, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"FrameBgActive", ImGuiCol_FrameBgActive, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"TitleBg", ImGuiCol_TitleBg, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"TitleBgActive", ImGuiCol_TitleBgActive, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"TitleBgCollapsed", ImGuiCol_TitleBgCollapsed, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"MenuBarBg", ImGuiCol_MenuBarBg, {0.12f, 0.12f, 0.12f, 1.0f}},
    {"ScrollbarBg", ImGuiCol_ScrollbarBg, {0.72f, 0.17f, 0.17f, 0.0f}},
    {"ScrollbarGrab", ImGuiCol_ScrollbarGrab, {0.1f, 0.1f, 0.1f, 1.0f}},
    {"ScrollbarGrabHovered", ImGuiCol_ScrollbarGrabHovered, {0.25f, 0.25f, 0.25f, 1.0f}},
    {"ScrollbarGrabActive", ImGuiCol_ScrollbarGrabActive, {0.26f, 0.26f, 0.26f, 1.0f}},
    {"CheckMark", ImGuiCol_CheckMark, {0.14f, 0.39f, 0.69f, 1.0f}},
    {"SliderGrab", ImGuiCol_SliderGrab, {0.11f, 0.25f, 0.42f, 1.0f}},
    {"SliderGrabActive", ImGuiCol_SliderGrabActive, {0.63f, 0.41f, 0.04f, 1.0f}},
    {"Button", ImGuiCol_Button, {0.19f, 0.19f, 0.19f, 1.0f}},
    {"ButtonHovered", ImGuiCol_ButtonHovered, {0.25f, 0.25f, 0.25f, 1.0f}},
    {"ButtonActive", ImGuiCol_ButtonActive, {0.26f, 0.26f, 0.26f, 1.0f}},
    {"Header", ImGuiCol_Header, {0.13f, 0.13f, 0.13f, 1.0f}},
    {"HeaderHovered", ImGuiCol_HeaderHovered, {0.14f, 0.14f, 0.14f, 1.0f}},
    {"HeaderActive", ImGuiCol_HeaderActive, {0.15f, 0.15f, 0.15f, 1.0f}},
    {"Separator", ImGuiCol_Separator, {0.16f, 0.16f, 0.16f, 1.0f}},
    {"SeparatorHovered", ImGuiCol_SeparatorHovered, {0.16f, 0.16f, 0.16f, 1.0f}},
    {"SeparatorActive", ImGuiCol_SeparatorActive, {0.16f, 0.16f, 0.16f, 1.0f}},
    {"ResizeGrip", ImGuiCol_ResizeGrip, {0.47f, 0.77f, 0.83f, 0.04f}},
    {"ResizeGripHovered", ImGuiCol_ResizeGripHovered, {0.1f, 0.4f, 0.75f, 0.5f}},
    {"ResizeGripActive", ImGuiCol_ResizeGripActive, {0.1f, 0.4f, 0.75f, 0.5f}},
    {"InputTextCursor", kNone, {1.0f, 1.0f, 1.0f, 1.0f}},
    {"TabHovered", ImGuiCol_TabHovered, {0.23f, 0.23f, 0.23f, 1.0f}},
    {"Tab", ImGuiCol_Tab, {0.19f, 0.19f, 0.19f, 1.0f}},
    {"TabSelected", ImGuiCol_TabActive, {0.23f, 0.23f, 0.23f, 1.0f}},
    {"TabSelectedOverline", kNone, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"TabDimmed", ImGuiCol_TabUnfocused, {0.19f, 0.19f, 0.19f, 1.0f}},
    {"TabDimmedSelected", ImGuiCol_TabUnfocusedActive, {0.23f, 0.23f, 0.23f, 1.0f}},
    {"TabDimmedSelectedOverline", kNone, {0.0f, 0.0f, 0.0f, 0.0f}},
    {"DockingPreview", kNone, {0.26f, 0.59f, 0.98f, 0.7f}},
    {"DockingEmptyBg", kNone, {0.06f, 0.06f, 0.06f, 1.0f}},
    {"PlotLines", ImGuiCol_PlotLines, {0.95f, 0.95f, 0.95f, 1.0f}},
    {"PlotLinesHovered", ImGuiCol_PlotLinesHovered, {0.09f, 0.09f, 0.09f, 1.0f}},
    {"PlotHistogram", ImGuiCol_PlotHistogram, {0.95f, 0.95f, 0.95f, 1.0f}},
    {"PlotHistogramHovered", ImGuiCol_PlotHistogramHovered, {0.09f, 0.09f, 0.09f, 1.0f}},
    {"TableHeaderBg", ImGuiCol_TableHeaderBg, {0.19f, 0.19f, 0.2f, 1.0f}},
    {"TableBorderStrong", ImGuiCol_TableBorderStrong, {0.31f, 0.31f, 0.35f, 1.0f}},
    {"TableBorderLight", ImGuiCol_TableBorderLight, {0.23f, 0.23f, 0.25f, 1.0f}},
    {"TableRowBg", ImGuiCol_TableRowBg, {0.13f, 0.13f, 0.13f, 1.0f}},
    {"TableRowBgAlt", ImGuiCol_TableRowBgAlt, {0.17f, 0.17f, 0.17f, 1.0f}},
    {"TextLink", kNone, {0.26f, 0.59f, 0.98f, 1.0f}},
    {"TextSelectedBg", ImGuiCol_TextSelectedBg, {0.11f, 0.25f, 0.42f, 1.0f}},
    {"TreeLines", kNone, {0.43f, 0.43f, 0.5f, 0.5f}},
    {"DragDropTarget", ImGuiCol_DragDropTarget, {1.0f, 1.0f, 0.0f, 1.0f}},
    {"NavCursor", ImGuiCol_NavHighlight, {0.26f, 0.59f, 0.98f, 1.0f}},
    {"NavWindowingHighlight", ImGuiCol_NavWindowingHighlight, {1.0f, 1.0f, 1.0f, 1.0f}},
    {"NavWindowingDimBg", ImGuiCol_NavWindowingDimBg, {0.8f, 0.8f, 0.8f, 1.0f}},
    {"ModalWindowDimBg", ImGuiCol_ModalWindowDimBg, {0.0f, 0.0f, 0.0f, 0.78f}},
};

// The colours ImGui 1.86 has no slot for, in table order (the other slots are unused).
ImVec4 g_keptAside[themeColorCount] = {};
bool g_keptAsideSet = false;

void initKeptAside()
{
    if (g_keptAsideSet) return;
    for (int i = 0; i < themeColorCount; ++i) g_keptAside[i] = kColors[i].value;
    g_keptAsideSet = true;
}

// The theme generator's inputs, process-wide.
struct GeneratorState {
    float base[3] = {0.502f, 0.075f, 0.256f};
    float bg[3] = {0.2f, 0.22f, 0.27f};
    float text[3] = {0.86f, 0.93f, 0.89f};
    float high = 0.8f;
    float mid = 0.5f;
    float low = 0.3f;
    float window = -0.2f;
};
GeneratorState g_generator;

enum class Source { Base, Bg };
// How a derived colour's value is made: replaced by a level, or the source's own plus a shift.
enum class Level { High, Mid, Low, Own };
struct Derived {
    ThemeColor color;
    Source source;
    Level level;
    float shift; // added to the source's own value (Level::Own)
    bool shiftByWindow;
    float alpha;
};

const Derived kDerived[] = {
    {ThemeColor::WindowBg, Source::Bg, Level::Own, 0.0f, true, 1.0f},
    {ThemeColor::ChildBg, Source::Bg, Level::Own, 0.0f, false, 0.58f},
    {ThemeColor::PopupBg, Source::Bg, Level::Own, 0.0f, false, 0.9f},
    {ThemeColor::Border, Source::Bg, Level::Own, -0.05f, false, 0.6f},
    {ThemeColor::BorderShadow, Source::Bg, Level::Own, 0.0f, false, 0.0f},
    {ThemeColor::FrameBg, Source::Bg, Level::Own, 0.0f, false, 1.0f},
    {ThemeColor::FrameBgHovered, Source::Base, Level::Mid, 0.0f, false, 0.78f},
    {ThemeColor::FrameBgActive, Source::Base, Level::Mid, 0.0f, false, 1.0f},
    {ThemeColor::TitleBg, Source::Base, Level::Low, 0.0f, false, 1.0f},
    {ThemeColor::TitleBgActive, Source::Base, Level::High, 0.0f, false, 1.0f},
    {ThemeColor::TitleBgCollapsed, Source::Bg, Level::Own, 0.0f, false, 0.75f},
    {ThemeColor::MenuBarBg, Source::Bg, Level::Own, 0.0f, false, 0.47f},
    {ThemeColor::ScrollbarBg, Source::Bg, Level::Own, 0.0f, false, 1.0f},
    {ThemeColor::ScrollbarGrab, Source::Base, Level::Low, 0.0f, false, 1.0f},
    {ThemeColor::ScrollbarGrabHovered, Source::Base, Level::Mid, 0.0f, false, 0.78f},
    {ThemeColor::ScrollbarGrabActive, Source::Base, Level::Mid, 0.0f, false, 1.0f},
    {ThemeColor::CheckMark, Source::Base, Level::High, 0.0f, false, 1.0f},
    {ThemeColor::SliderGrab, Source::Bg, Level::Own, 0.1f, false, 1.0f},
    {ThemeColor::SliderGrabActive, Source::Base, Level::High, 0.0f, false, 1.0f},
    {ThemeColor::Button, Source::Bg, Level::Own, 0.2f, false, 1.0f},
    {ThemeColor::ButtonHovered, Source::Base, Level::Mid, 0.0f, false, 1.0f},
    {ThemeColor::ButtonActive, Source::Base, Level::High, 0.0f, false, 1.0f},
    {ThemeColor::Header, Source::Base, Level::Mid, 0.0f, false, 0.76f},
    {ThemeColor::HeaderHovered, Source::Base, Level::Mid, 0.0f, false, 0.86f},
    {ThemeColor::HeaderActive, Source::Base, Level::High, 0.0f, false, 1.0f},
    {ThemeColor::ResizeGripHovered, Source::Base, Level::Mid, 0.0f, false, 0.78f},
    {ThemeColor::ResizeGripActive, Source::Base, Level::Mid, 0.0f, false, 1.0f},
    {ThemeColor::PlotLinesHovered, Source::Base, Level::Mid, 0.0f, false, 1.0f},
    {ThemeColor::PlotHistogramHovered, Source::Base, Level::Mid, 0.0f, false, 1.0f},
    {ThemeColor::TextSelectedBg, Source::Base, Level::Mid, 0.0f, false, 0.43f},
    {ThemeColor::ModalWindowDimBg, Source::Bg, Level::Own, 0.0f, false, 0.73f},
    {ThemeColor::Tab, Source::Bg, Level::Own, 0.0f, false, 0.4f},
    {ThemeColor::TabHovered, Source::Base, Level::High, 0.0f, false, 1.0f},
    {ThemeColor::TabSelected, Source::Base, Level::Mid, 0.0f, false, 1.0f},
    {ThemeColor::TabDimmed, Source::Bg, Level::Own, 0.0f, false, 0.4f},
    {ThemeColor::TabDimmedSelected, Source::Bg, Level::Own, 0.0f, false, 0.7f},
};

void generateColors()
{
    const GeneratorState& g = g_generator;
    auto withAlpha = [](const float* c, float a) { return ImVec4(c[0], c[1], c[2], a); };
    setThemeColor(ThemeColor::Text, withAlpha(g.text, 0.78f));
    setThemeColor(ThemeColor::TextDisabled, withAlpha(g.text, 0.28f));
    setThemeColor(ThemeColor::PlotLines, withAlpha(g.text, 0.63f));
    setThemeColor(ThemeColor::PlotHistogram, withAlpha(g.text, 0.63f));
    setThemeColor(ThemeColor::ResizeGrip, ImVec4(0.47f, 0.77f, 0.83f, 0.04f));
    for (const Derived& d : kDerived) {
        const float* src = d.source == Source::Base ? g.base : g.bg;
        float h = 0, s = 0, v = 0;
        ImGui::ColorConvertRGBtoHSV(src[0], src[1], src[2], h, s, v);
        switch (d.level) {
        case Level::High:
            v = g.high;
            break;
        case Level::Mid:
            v = g.mid;
            break;
        case Level::Low:
            v = g.low;
            break;
        case Level::Own:
            v += d.shiftByWindow ? g.window : d.shift;
            break;
        }
        ImVec4 out(0, 0, 0, d.alpha);
        ImGui::ColorConvertHSVtoRGB(h, s, v, out.x, out.y, out.z);
        setThemeColor(d.color, out);
    }
}

} // namespace

const ThemeColorEntry& themeColorEntry(int i) { return kColors[i]; }

ImVec4 themeColor(ThemeColor color)
{
    const int i = static_cast<int>(color);
    const ImGuiCol slot = kColors[i].styleColor;
    if (slot != kNone) return ImGui::GetCurrentContext() ? ImGui::GetStyle().Colors[slot] : kColors[i].value;
    initKeptAside();
    return g_keptAside[i];
}

void setThemeColor(ThemeColor color, const ImVec4& value)
{
    const int i = static_cast<int>(color);
    const ImGuiCol slot = kColors[i].styleColor;
    if (slot != kNone) {
        if (ImGui::GetCurrentContext()) ImGui::GetStyle().Colors[slot] = value;
        return;
    }
    initKeptAside();
    g_keptAside[i] = value;
}

float dockingSeparatorSize() { return 1.0f; }

void applyStyle()
{
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.ConfigDragClickToInputText = true;

    ImGuiStyle& style = ImGui::GetStyle();
    style.WindowPadding = ImVec2(6, 6);
    style.WindowRounding = 1;
    style.WindowBorderSize = 1;
    style.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    style.WindowMenuButtonPosition = ImGuiDir_Right;
    style.ChildRounding = 1;
    style.ChildBorderSize = 0;
    style.PopupRounding = 1;
    style.PopupBorderSize = 0;
    style.FramePadding = ImVec2(8, 4);
    style.FrameRounding = 2;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(4, 4);
    style.ItemInnerSpacing = ImVec2(4, 2);
    style.CellPadding = ImVec2(0, 0.6f);
    style.TouchExtraPadding = ImVec2(0, 0);
    style.IndentSpacing = 15;
    style.ScrollbarSize = 10;
    style.ScrollbarRounding = 1;
    style.GrabMinSize = 4;
    style.GrabRounding = 1;
    style.LogSliderDeadzone = 1;
    style.TabRounding = 3;
    style.TabBorderSize = 0;
    style.ColorButtonPosition = ImGuiDir_Right;
    style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
    style.SelectableTextAlign = ImVec2(0, 0);
    style.DisplaySafeAreaPadding = ImVec2(3, 3);

    for (int i = 0; i < themeColorCount; ++i) setThemeColor(static_cast<ThemeColor>(i), kColors[i].value);
}

hv::String exportThemeColors()
{
    std::string out = "ImVec4* colors = ImGui::GetStyle().Colors;\n";
    for (int i = 0; i < themeColorCount; ++i) {
        const char* name = kColors[i].name;
        const ImVec4 c = themeColor(static_cast<ThemeColor>(i));
        const int pad = 23 - static_cast<int>(std::char_traits<char>::length(name));
        out += hv::String::format("colors[ImGuiCol_%s]%*s= ImVec4(%.2ff, %.2ff, %.2ff, %.2ff);\n", name, pad,
            "", c.x, c.y, c.z, c.w)
                   .c_str();
    }
    return hv::String(out.c_str());
}

void showThemeGenerator()
{
    GeneratorState& g = g_generator;
    ImGui::Begin("Theme generator");
    ImGui::ColorEdit3("base", g.base, ImGuiColorEditFlags_PickerHueWheel);
    ImGui::ColorEdit3("bg", g.bg, ImGuiColorEditFlags_PickerHueWheel);
    ImGui::ColorEdit3("text", g.text, ImGuiColorEditFlags_PickerHueWheel);
    ImGui::SliderFloat("high", &g.high, 0.0f, 1.0f, "%.3f");
    ImGui::SliderFloat("mid", &g.mid, 0.0f, 1.0f, "%.3f");
    ImGui::SliderFloat("low", &g.low, 0.0f, 1.0f, "%.3f");
    ImGui::SliderFloat("window", &g.window, -0.4f, 0.4f, "%.3f");
    generateColors();
    if (ImGui::Button("Export")) {
        ImGui::LogToClipboard();
        ImGui::LogText("%s", exportThemeColors().c_str());
        ImGui::LogFinish();
    }
    ImGui::End();
}

} // namespace hv::didod_gui
