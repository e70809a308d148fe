// The application fonts on screen: rows of one character in each text font, drawn by the Vulkan
// loop (lavapipe) and read back from the X server, span the widths the font files give for that
// character (advance widths and ink boxes read here with stb_truetype, not through ImGui).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <stb_truetype.h>

#include "didod_gui/theme/Fonts.h"
#include "didod_gui/vulkan/VulkanLoop.h"
#include "tests/didod_gui/window/LoopTestWindow.h"
#include "tests/didod_gui/window/XTool.h"

namespace {

using namespace guitest;
using namespace hv::didod_gui;

constexpr int kRepeat = 20;
constexpr float kLeft = 110, kTop = 440, kRowStep = 40;

struct Row {
    int font; // 0 the main font, 2 the mono font
    char c;
};
const Row kRows[] = {{0, 'i'}, {0, 'W'}, {2, 'i'}, {2, 'W'}};

ImFont* fontOf(int font) { return font == 0 ? mainFont() : monoFont(); }
const FontBytes& bytesOf(const FontSources& s, int font) { return font == 0 ? s.text : s.mono; }

// The family name in the font's name table (Windows, Unicode BMP, English), as ASCII.
std::string familyName(const stbtt_fontinfo& info)
{
    int length = 0;
    const char* utf16 = stbtt_GetFontNameString(
        &info, &length, STBTT_PLATFORM_ID_MICROSOFT, STBTT_MS_EID_UNICODE_BMP, STBTT_MS_LANG_ENGLISH, 1);
    std::string name;
    for (int i = 1; utf16 && i < length; i += 2) name += utf16[i];
    return name;
}

// The ink span of kRepeat copies of the character at the pixel size: kRepeat - 1 advances,
// rounded to whole pixels as the atlas snaps them, and one glyph's ink box.
int expectedSpan(const stbtt_fontinfo& info, char c, float pixels)
{
    const float scale = stbtt_ScaleForPixelHeight(&info, pixels);
    int advance = 0, bearing = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
    stbtt_GetCodepointBitmapBox(&info, c, scale, scale, &x0, &y0, &x1, &y1);
    return (kRepeat - 1) * int(std::lround(advance * scale)) + (x1 - x0);
}

// The ink span of a row in the screenshot: the first to the last column with a bright pixel.
int measuredSpan(const Screenshot& shot, int row, float pixels)
{
    const int top = int(kTop + kRowStep * row), bottom = top + int(std::ceil(pixels)) + 2;
    int first = shot.width, last = -1;
    for (int y = top; y < std::min(bottom, shot.height); ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y)[0] > 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last >= first ? last - first + 1 : 0;
}

struct FontWindow : LoopTestWindow {
    int drawFrame() override
    {
        const int result = LoopTestWindow::drawFrame();
        ImDrawList* d = ImGui::GetForegroundDrawList();
        d->AddRectFilled(
            ImVec2(kLeft - 10, kTop - 10), ImVec2(kLeft + 700, kTop + kRowStep * 4), IM_COL32(0, 0, 0, 255));
        for (int r = 0; r < 4; ++r) {
            ImFont* f = fontOf(kRows[r].font);
            const std::string text(kRepeat, kRows[r].c);
            d->AddText(f, f->FontSize, ImVec2(kLeft, kTop + kRowStep * r), IM_COL32(255, 255, 255, 255),
                text.c_str());
        }
        return result;
    }
};

TEST(FontWidths, TheTextAndCodeFontsDrawTheGlyphWidthsOfTheirFiles)
{
    const FontSources sources = applicationFontSources();
    stbtt_fontinfo info[3];
    for (int font : {0, 2}) {
        const FontBytes& bytes = bytesOf(sources, font);
        ASSERT_TRUE(stbtt_InitFont(&info[font], bytes.data, 0)) << font;
    }
    EXPECT_EQ(familyName(info[0]), "Atkinson Hyperlegible");
    EXPECT_EQ(familyName(info[2]), "Roboto Mono");

    FontWindow app;
    ASSERT_TRUE(app.x.ok());
    Screenshot shot;
    app.script = [&](int frame) {
        if (frame >= 8 && app.window && shot.width == 0) {
            syncGlfwDisplay();
            EXPECT_TRUE(app.x.screenshot(app.window, shot));
            app.requestClose();
        }
    };
    ASSERT_EQ(runVulkanLoop(app), 0);
    ASSERT_GT(shot.width, int(kLeft) + 700);
    int spans[4] = {};
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(std::string("font ") + std::to_string(kRows[r].font) + ", '" + kRows[r].c + "'");
        const float pixels = kRows[r].font == 0 ? 20.0f : 17.0f;
        spans[r] = measuredSpan(shot, r, pixels);
        // Antialiasing may light or leave dark one column at either end.
        EXPECT_NEAR(spans[r], expectedSpan(info[kRows[r].font], kRows[r].c, pixels), 2);
    }
    // A proportional text font and a monospaced code font: 20 i's against 20 W's.
    EXPECT_LT(spans[0] * 2, spans[1]);
    EXPECT_NEAR(spans[2] + 0.0, spans[3] + 0.0, 0.2 * spans[3]);
}

} // namespace
