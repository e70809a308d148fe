#include "didod_gui/theme/UiScale.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace hv::didod_gui {

namespace {
float g_fontScaleMain = 1.0f;
}

float fontScaleMain() { return g_fontScaleMain; }
void setFontScaleMain(float scale) { g_fontScaleMain = scale; }

float uiScale()
{
    if (!ImGui::GetCurrentContext()) return 1.0f;
    if (std::isnan(g_fontScaleMain)) return 1.0f;
    return std::clamp(g_fontScaleMain, minUiScale, maxUiScale);
}

} // namespace hv::didod_gui
