#pragma once
// The GUI scale s: every pixel size of the frame, the panels and the helpers is multiplied by it,
// and the fonts are rasterised at their size times s. ImGui 1.86 has no style field for it, so
// the GUI keeps the value that was set (the preferences and the viewports' drag read and write
// it as it is); the scale in effect is that value limited to [0.5, 4].
namespace hv::didod_gui {

constexpr float minUiScale = 0.5f;
constexpr float maxUiScale = 4.0f;

// The value as set; 1 at start.
float fontScaleMain();
void setFontScaleMain(float scale);

// The scale in effect: fontScaleMain() within [0.5, 4] (1 when it is not a number); 1 without
// an ImGui context.
float uiScale();

} // namespace hv::didod_gui
